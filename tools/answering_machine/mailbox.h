// The mailbox: a folder with one WAV file per message and an index,
// index.jsonl, with one JSON object a line that other tools can read:
//   {"file": "20261223-170512_5550101.wav", "number": "5550101",
//    "name": "Ada Lovelace", "start": "2026-12-23T17:05:12Z",
//    "seconds": 4.2, "ended": "hangup"}
// "ended" is one of "hangup", "#", "silence", "max-seconds", "stopped"
// when the program itself ended during the message, or "interrupted" for a
// recording found half-written from a run that did not finish (the
// recorder keeps the file readable after every block).
//
// A message is "new" until its owner saves or deletes it. A change of state
// is one more line, appended like the others, so a killed process leaves
// either the old state or the new one, never a rewritten index half done:
//   {"file": "20261223-170512_5550101.wav", "state": "saved"}
// "state" is "new", "saved", "deleted" (still in the folder, so the owner
// can change their mind until the listening session ends) or "removed"
// (its file is gone; the message no longer reads back).
//
// Several machines may share one mailbox folder on one host: each holds
// its recordings in progress under a lock (recording_claim.h), takes over
// at start only those whose writer is gone, and appends to the index under
// a lock (index_file.h).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tools/answering_machine/recording_claim.h"

namespace corvane::tools::am {

struct MessageEntry {
  std::string file;  // name inside the mailbox folder
  std::string number;
  std::string name;
  std::string start;  // UTC, ISO 8601
  double seconds = 0;
  std::string ended;
  std::string state = "new";
  // The machine that took it, in a store several machines share (empty
  // for the messages of the folder).
  std::string machine = {};
  // For a deletion made in an owner's listening session: that session's
  // ID, since the deletion waits for the session's end.
  std::string session = {};
};

// The states a message can be put in.
enum class MessageState { kNew, kSaved, kDeleted };
const char* StateName(MessageState state);

class Mailbox {
 public:
  explicit Mailbox(std::string dir) : dir_(std::move(dir)) {}

  const std::string& dir() const { return dir_; }
  std::string PathOf(const std::string& file) const { return dir_ + "/" + file; }
  std::string IndexPath() const { return PathOf("index.jsonl"); }

  // Creates the folder when it is missing.
  bool Create(std::string* error) const;

  // A new file name for a message that starts at `start` from `number`,
  // not yet used in the mailbox: "20261223-170512_5550101.wav".
  std::string NewFileName(std::chrono::system_clock::time_point start, const std::string& number) const;
  // Where a message records before it is complete: a hidden name beside it,
  // so the mailbox never shows a half-written message.
  std::string PartPathOf(const std::string& file) const { return PathOf("." + file + ".part"); }

  // A new recording: its file name (as NewFileName gives it) and its empty
  // file under PartPathOf, made and locked for this writer, whatever other
  // machines start at the same moment. nullopt with the reason when no file
  // can be made.
  struct NewRecording {
    std::string file;
    RecordingClaim claim;
  };
  std::optional<NewRecording> StartRecording(std::chrono::system_clock::time_point start, const std::string& number,
                                             std::string* error) const;

  // Moves a finished recording into place and adds its index line. A name
  // another machine took meanwhile is never replaced: the message gets the
  // next free name, given in `keptAs`. When the index cannot be written
  // the recording goes back under its hidden name, for a later start to
  // take over.
  bool Add(const MessageEntry& entry, std::string* error, std::string* keptAs = nullptr) const;

  // Puts a message of the index in `state`; false with the reason when it
  // is not in the index or the line cannot be written. A deletion made in
  // a listening session names it in `session` (see listening_session.h).
  bool SetState(const std::string& file, MessageState state, std::string* error,
                const std::string& session = {}) const;

  // Removes the files of the messages in state "deleted" and marks them
  // removed; a line for each. An owner's listening session ends with it,
  // naming itself, and a start runs it for sessions that ended without (a
  // deletion is finished, never half done: a file already gone is just
  // marked). The deletions of another session still going on stay.
  std::vector<std::string> RemoveDeleted(const std::string& session = {}) const;

  // The index, oldest first, each message in its latest state (removed
  // ones left out); nullopt with a reason when a line is neither a message
  // nor a state change of one. A missing index is an empty mailbox.
  std::optional<std::vector<MessageEntry>> Read(std::string* error) const;
  // The same with the removed ones kept, in state "removed": what a run's
  // own check needs, since an owner may delete a message meanwhile.
  std::optional<std::vector<MessageEntry>> ReadWithRemoved(std::string* error) const;

  // Recordings a run that did not finish left under their hidden names:
  // each that reads as a sound file joins the mailbox as "interrupted"
  // (its caller as far as the name tells), the others are removed. Those
  // another machine is still writing are left alone. Returns a line for
  // each recording taken over or removed.
  std::vector<std::string> RecoverInterrupted() const;

  // The WAV files in the folder, sorted.
  std::vector<std::string> WavFiles() const;

 private:
  std::string dir_;
};

// The texts cTapi gives for a caller's number or name that the line did not
// give: "UNKNOWN", "BLOCKED CALL", "OUT OF AREA", "CALLERID UNAVAILABLE",
// or empty (no caller information).
inline constexpr const char* kBlockedText = "BLOCKED CALL";
bool IsPlaceholderText(const std::string& text);

// What the mailbox calls a caller: its name, or, when the line gives a
// number (a SIP caller's user part) but no name, the number.
std::string CallerNameOf(const std::string& name, const std::string& number);

// "2026-12-23T17:05:12Z".
std::string IsoTime(std::chrono::system_clock::time_point t);

// Prints the index as a table.
void PrintTable(const std::vector<MessageEntry>& entries);

}  // namespace corvane::tools::am

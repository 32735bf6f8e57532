// The mailbox: a folder with one WAV file per message and an index,
// index.jsonl, with one JSON object a line that other tools can read:
//   {"file": "20261223-170512_5550101.wav", "number": "5550101",
//    "name": "Ada Lovelace", "start": "2026-12-23T17:05:12Z",
//    "seconds": 4.2, "ended": "hangup"}
// "ended" is one of "hangup", "#", "silence", "max-seconds", "stopped"
// when the program itself ended during the message, or "interrupted" for a
// recording found half-written from a run that did not finish (the
// recorder keeps the file readable after every block).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::am {

struct MessageEntry {
  std::string file;  // name inside the mailbox folder
  std::string number;
  std::string name;
  std::string start;  // UTC, ISO 8601
  double seconds = 0;
  std::string ended;
};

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

  // Moves a finished recording into place and adds its index line.
  bool Add(const MessageEntry& entry, std::string* error) const;

  // The index, oldest first; nullopt with a reason when a line is not a
  // message entry. A missing index is an empty mailbox.
  std::optional<std::vector<MessageEntry>> Read(std::string* error) const;

  // Recordings a run that did not finish left under their hidden names:
  // each that reads as a sound file joins the mailbox as "interrupted"
  // (its caller as far as the name tells), the others are removed. Returns
  // a line for each.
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

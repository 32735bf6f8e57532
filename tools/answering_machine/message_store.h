// Where the machine's messages are kept, as the program's commands and its
// end-of-run check see them: the mailbox folder (folder_store.h, the
// default), or a PostgreSQL database several machines share
// (postgres_store.h).
//
// Whatever the store, a machine records into its own mailbox folder, under
// the folder's claims and with its recovery at start-up; a store beyond
// the folder takes each message from there once it is kept.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/answering_machine/mailbox.h"

namespace corvane::tools::am {

// A message's audio as a WAV file a reader can open: the folder's own
// file, or a copy fetched for the reader and removed when it goes.
class StoredAudio {
 public:
  StoredAudio() = default;
  StoredAudio(std::string path, bool temporary, std::string note = {})
      : path_(std::move(path)), temporary_(temporary), note_(std::move(note)) {}
  ~StoredAudio();
  StoredAudio(StoredAudio&& other) noexcept;
  StoredAudio& operator=(StoredAudio&& other) noexcept;
  StoredAudio(const StoredAudio&) = delete;
  StoredAudio& operator=(const StoredAudio&) = delete;

  const std::string& path() const { return path_; }
  // Where it came from, for the user ("fetched from ..."); empty for the
  // folder's own file.
  const std::string& note() const { return note_; }

 private:
  std::string path_;
  bool temporary_ = false;
  std::string note_;
};

class MessageStore {
 public:
  virtual ~MessageStore() = default;

  // What the store is, for the user: "mailbox ./mailbox", "PostgreSQL ...".
  virtual std::string Where() const = 0;
  // The folder the machine records into.
  virtual const Mailbox& folder() const = 0;

  // Start-up: recordings an earlier run left half-written become messages,
  // deletions a session left unfinished are finished, and a store beyond
  // the folder takes what the folder still holds. A line for each.
  virtual std::vector<std::string> Recover() = 0;
  // A message the machine has just put in its folder (Mailbox::Add); the
  // store may take it under another name, given back in entry.file. Lines
  // to log.
  virtual std::vector<std::string> Kept(MessageEntry& entry) = 0;
  // Messages the folder still holds for a store beyond it, which takes
  // them now when it can; lines to log (none when nothing was waiting).
  virtual std::vector<std::string> SendWaiting() = 0;

  // All messages, oldest first, each in its latest state, removed ones
  // left out; nullopt with the reason when the store cannot be read.
  virtual std::optional<std::vector<MessageEntry>> List(std::string* error) const = 0;
  // What a run's own check reads: this machine's messages, the removed
  // ones kept in state "removed" (an owner may delete one meanwhile).
  virtual std::optional<std::vector<MessageEntry>> OwnMessages(std::string* error) const = 0;
  // The audio of a message List or OwnMessages gave.
  virtual std::optional<StoredAudio> Fetch(const MessageEntry& entry, std::string* error) const = 0;
  // Puts a message in `state`; false with the reason when it is not a
  // message of the store or the change cannot be made. A deletion made in
  // an owner's listening session names it (listening_session.h).
  virtual bool SetState(const MessageEntry& entry, MessageState state, std::string* error,
                        const std::string& session = {}) const = 0;
  // Drops the audio of the messages in state "deleted" and marks them
  // removed; a line for each. The session that ends names itself; the
  // deletions of another session still going on stay.
  virtual std::vector<std::string> RemoveDeleted(const std::string& session = {}) const = 0;
};

}  // namespace corvane::tools::am

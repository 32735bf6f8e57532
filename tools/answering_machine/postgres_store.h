// The messages in a PostgreSQL database that machines on several hosts
// share: any machine takes a message, any plays it back.
//
// A machine still records into its own mailbox folder (crash-safe, under
// the folder's claims and recovery). Once a message is kept there, it goes
// into the database in one transaction, its index row and its WAV file as
// bytea, and only then leaves the folder. When the database cannot take
// it (the server is down, the connection lost) the message stays in the
// folder, and is sent again with the next message kept, every
// kSendRetryPeriod while the machine runs, at the end of the run and at
// the next start: nothing is lost. A message sent again after a crash
// between the commit and the folder's clean-up is recognised by its
// SHA-256 and not stored twice.
//
// The table, made when missing (several machines may start at once):
//   corvane_messages (machine, file) unique; number, name, start, seconds,
//   ended, state, sha256, audio (NULL once removed), session
// A message an owner deletes in a listening session names the session
// (MACHINE/ID) and waits for its end; the session is live while this
// machine's connection holds an advisory lock for it, taken at its first
// deletion and given back when it ends, lost with the connection when the
// machine is killed. A start, or another session's end, leaves the
// deletions of a live session. A connection made again takes the locks of
// its live sessions again, at its first use: meanwhile another machine
// may take those sessions for ended.
// A machine is named by --store-machine, by default HOST:MAILBOX-FOLDER.
// Each machine that sends needs a folder of its own: it holds a lock on
// the folder while it runs, and a second machine on it is refused.
#pragma once

#include <chrono>
#include <memory>
#include <set>

#include "tools/answering_machine/message_store.h"
#include "tools/answering_machine/pg_session.h"

namespace corvane::tools::am {

inline constexpr std::chrono::seconds kSendRetryPeriod{30};
// The layout of the tables this program reads and writes: 2 added the
// session column, which a program of layout 1 would not keep to, so it
// refuses to start on these tables.
inline constexpr int kSchemaVersion = 2;

class PostgresStore final : public MessageStore {
 public:
  // Connects and makes the tables when missing; nullptr with the reason.
  static std::unique_ptr<PostgresStore> Open(const std::string& conninfo, const std::string& machine,
                                             const std::string& dir, std::string* error);
  // Takes the folder for this machine to send from: false with the reason
  // when another machine holds it.
  bool HoldFolder(std::string* error);

  std::string Where() const override;
  const Mailbox& folder() const override { return mailbox_; }
  const std::string& machine() const { return machine_; }

  std::vector<std::string> Recover() override;
  std::vector<std::string> Kept(MessageEntry& entry) override;
  std::vector<std::string> SendWaiting() override;

  std::optional<std::vector<MessageEntry>> List(std::string* error) const override;
  std::optional<std::vector<MessageEntry>> OwnMessages(std::string* error) const override;
  std::optional<StoredAudio> Fetch(const MessageEntry& entry, std::string* error) const override;
  bool SetState(const MessageEntry& entry, MessageState state, std::string* error,
                const std::string& session = {}) const override;
  std::vector<std::string> RemoveDeleted(const std::string& session = {}) const override;

 private:
  PostgresStore(const std::string& conninfo, std::string machine, std::string dir)
      : session_(std::make_unique<PgSession>(conninfo)), machine_(std::move(machine)), mailbox_(std::move(dir)) {}
  bool Connect(std::string* error) const;
  // A session's name in the database: this machine's name and its ID.
  std::string SessionKey(const std::string& session) const;
  // Takes the lock that keeps the session `key` live, unless another
  // connection holds it.
  void HoldSession(const std::string& key) const;
  // One message of the folder in the database: the name it has there, and
  // what was sent.
  struct Sent {
    std::string file, storedAs;
    std::size_t bytes = 0;
    std::string sha256;
    bool already = false;  // it was there: sent before a crash kept it in the folder
  };
  std::optional<Sent> Send(const MessageEntry& entry, const std::string& wav, std::string* error) const;
  // Sends the folder's messages in order, each then cleared from the
  // folder, until one fails; lines to log.
  std::vector<std::string> SendFolder(std::vector<Sent>* sent);
  std::optional<std::vector<MessageEntry>> Select(const std::string& where, const std::vector<PgParam>& params,
                                                  std::string* error) const;

  std::unique_ptr<PgSession> session_;
  std::string machine_;
  Mailbox mailbox_;
  int folderLock_ = -1;
  // The listening sessions whose lock this machine's connection holds.
  mutable std::set<std::string> liveSessions_;

 public:
  ~PostgresStore() override;
  PostgresStore(const PostgresStore&) = delete;
  PostgresStore& operator=(const PostgresStore&) = delete;
};

// HOST:ABSOLUTE-FOLDER, the default name of a machine on a mailbox folder.
std::string DefaultMachineName(const std::string& dir);

// Lowercase hexadecimal SHA-256 of `bytes`.
std::string Sha256Hex(const std::string& bytes);

}  // namespace corvane::tools::am

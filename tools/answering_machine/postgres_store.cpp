#include "tools/answering_machine/postgres_store.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace corvane::tools::am {

namespace {

// The advisory lock (a number of this program's own) keeps machines that
// start at once from making the tables twice. The server's notices that
// the tables are there already are not wanted on the machine's output.
constexpr const char* kMakeTables = R"sql(
SET client_min_messages TO warning;
BEGIN;
SELECT pg_advisory_xact_lock(27988162722836069);
CREATE TABLE IF NOT EXISTS corvane_schema (version integer PRIMARY KEY);
INSERT INTO corvane_schema (version) VALUES (1) ON CONFLICT DO NOTHING;
CREATE TABLE IF NOT EXISTS corvane_messages (
  id bigserial PRIMARY KEY,
  machine text NOT NULL,
  file text NOT NULL,
  number text NOT NULL,
  name text NOT NULL,
  start text NOT NULL,
  seconds double precision NOT NULL,
  ended text NOT NULL,
  state text NOT NULL DEFAULT 'new' CHECK (state IN ('new', 'saved', 'deleted', 'removed')),
  sha256 text NOT NULL,
  audio bytea,
  kept_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (machine, file));
-- Version 2: a deletion names the owner's listening session it waits for.
-- Only a database older than that is altered, so that a start does not
-- lock the table.
DO $$
BEGIN
  IF (SELECT max(version) FROM corvane_schema) < 2 THEN
    ALTER TABLE corvane_messages ADD COLUMN IF NOT EXISTS session text;
    INSERT INTO corvane_schema (version) VALUES (2) ON CONFLICT DO NOTHING;
  END IF;
END
$$;
COMMIT;
)sql";

// The first key of the advisory locks that keep a listening session live
// (the second is the hash of its name): a number of this program's own.
constexpr const char* kSessionLockClass = "1668248182";

constexpr const char* kColumns = "machine, file, number, name, start, seconds, ended, state";

std::optional<std::string> ReadBytes(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    if (error) *error = "cannot read " + path;
    return std::nullopt;
  }
  return bytes;
}

// "X.wav", then "X-2.wav", "X-3.wav"...
std::string NameNumber(const std::string& file, int n) {
  if (n == 1) return file;
  const std::string stem = file.size() > 4 ? file.substr(0, file.size() - 4) : file;
  return stem + "-" + std::to_string(n) + ".wav";
}

}  // namespace

std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

std::string DefaultMachineName(const std::string& dir) {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "localhost");
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::absolute(dir, ec).lexically_normal();
  return std::string(host) + ":" + (ec ? dir : folder.string());
}

std::unique_ptr<PostgresStore> PostgresStore::Open(const std::string& conninfo, const std::string& machine,
                                                   const std::string& dir, std::string* error) {
  std::unique_ptr<PostgresStore> store(new PostgresStore(conninfo, machine, dir));
  if (!store->Connect(error)) return nullptr;
  PgSession& db = *store->session_;
  if (PgResult made = db.Exec(kMakeTables); !made.ok()) {
    if (error) *error = "cannot make the tables in " + db.Describe() + ": " + made.Error();
    db.Exec("ROLLBACK");
    return nullptr;
  }
  PgResult version;
  if (!db.Run("SELECT max(version) FROM corvane_schema", {}, error, &version)) return nullptr;
  if (const int v = std::atoi(version.Text(0, 0).c_str()); v > kSchemaVersion) {
    if (error)
      *error = db.Describe() + " holds version " + std::to_string(v) + " of the mailbox tables, newer than this "
               "program's " + std::to_string(kSchemaVersion) + ": run a newer answering machine";
    return nullptr;
  }
  return store;
}

PostgresStore::~PostgresStore() {
  if (folderLock_ >= 0) ::close(folderLock_);
}

bool PostgresStore::HoldFolder(std::string* error) {
  const std::string path = mailbox_.PathOf(".database-sender.lock");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    if (error)
      *error = held ? "another machine sends the messages of " + mailbox_.dir() +
                          " to the database: give each machine a --mailbox folder of its own"
                    : "cannot lock " + path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  folderLock_ = fd;
  return true;
}

bool PostgresStore::Connect(std::string* error) const {
  const bool lost = session_->Lost();
  if (!session_->Connect(error)) return false;
  // A new connection holds none of the locks the lost one held: the
  // sessions still going on take theirs again.
  if (lost) {
    const std::set<std::string> live = std::move(liveSessions_);
    liveSessions_.clear();
    for (const std::string& key : live) HoldSession(key);
  }
  return true;
}

void PostgresStore::HoldSession(const std::string& key) const {
  // Never waiting: a lock another connection holds for the same hash (the
  // session of another name that hashes alike) keeps the deletions as well.
  PgResult taken;
  if (session_->Run("SELECT pg_try_advisory_lock($1::int4, hashtext($2))", {{kSessionLockClass}, {key}}, nullptr,
                    &taken) &&
      taken.Text(0, 0) == "t")
    liveSessions_.insert(key);
}

std::string PostgresStore::SessionKey(const std::string& session) const {
  return session.empty() ? std::string() : machine_ + "/" + session;
}

std::string PostgresStore::Where() const { return session_->Describe() + ", as machine " + machine_; }

std::optional<PostgresStore::Sent> PostgresStore::Send(const MessageEntry& entry, const std::string& wav,
                                                      std::string* error) const {
  const std::string digest = Sha256Hex(wav);
  PgSession& db = *session_;
  if (!Connect(error)) return std::nullopt;
  // A connection the server dropped while it was idle breaks on its first
  // use: made again once.
  if (!db.Run("SELECT 1", {}, nullptr) && (!db.Lost() || !Connect(error) || !db.Run("SELECT 1", {}, error)))
    return std::nullopt;
  Sent sent{entry.file, {}, wav.size(), digest};
  for (int n = 1; n < 1000; ++n) {
    const std::string name = NameNumber(entry.file, n);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.17g", entry.seconds);
    PgResult inserted;
    // The row and its audio in one transaction, committed only once the
    // server's SHA-256 of what it holds is the one of the file.
    if (!db.Run("BEGIN", {}, error)) return std::nullopt;
    if (!db.Run("INSERT INTO corvane_messages (machine, file, number, name, start, seconds, ended, state, sha256, "
                "audio) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) ON CONFLICT (machine, file) DO NOTHING "
                "RETURNING encode(sha256(audio), 'hex')",
                {{machine_}, {name}, {entry.number}, {entry.name}, {entry.start}, {seconds}, {entry.ended},
                 {entry.state == "saved" ? "saved" : "new"}, {digest}, {wav, true}},
                error, &inserted)) {
      db.Run("ROLLBACK", {}, nullptr);
      return std::nullopt;
    }
    if (inserted.rows() == 1) {
      if (inserted.Text(0, 0) != digest) {
        db.Run("ROLLBACK", {}, nullptr);
        if (error) *error = "the server holds other bytes than " + entry.file + " (SHA-256 differs)";
        return std::nullopt;
      }
      if (!db.Run("COMMIT", {}, error)) return std::nullopt;
      sent.storedAs = name;
      return sent;
    }
    db.Run("ROLLBACK", {}, nullptr);
    // The name is taken: by this very recording, sent before a crash kept
    // it from leaving the folder, or by another one of the same name.
    PgResult held;
    if (!db.Run("SELECT sha256 FROM corvane_messages WHERE machine = $1 AND file = $2", {{machine_}, {name}}, error,
                &held))
      return std::nullopt;
    if (held.rows() == 1 && held.Text(0, 0) == digest) {
      sent.storedAs = name;
      sent.already = true;
      return sent;
    }
  }
  if (error) *error = "no free name for " + entry.file;
  return std::nullopt;
}

std::vector<std::string> PostgresStore::SendFolder(std::vector<Sent>* sent) {
  std::vector<std::string> report;
  std::string why;
  const auto entries = mailbox_.Read(&why);
  if (!entries) return {"cannot read the index of " + mailbox_.dir() + ": " + why};
  bool cleared = false;
  for (const MessageEntry& e : *entries) {
    if (e.state == "deleted") {
      cleared = true;  // sent; its file goes below
      continue;
    }
    // A message whose file does not read cannot go: it stays, and the
    // others go on.
    const std::optional<std::string> wav = ReadBytes(mailbox_.PathOf(e.file), &why);
    if (!wav) {
      report.push_back("cannot send " + e.file + ": " + why);
      continue;
    }
    const std::optional<Sent> done = Send(e, *wav, &why);
    if (!done) {
      // The server is likely down: the rest waits with this one.
      report.push_back("kept " + mailbox_.PathOf(e.file) + " until the database takes it (" + why +
                       "); trying again with the next message, every " + std::to_string(kSendRetryPeriod.count()) +
                       " s and at the end");
      break;
    }
    const std::string as = done->storedAs == e.file ? "" : " as " + done->storedAs;
    report.push_back(done->already ? e.file + " was in the database already" + as + ", sent before a crash"
                                   : "stored " + e.file + " in the database" + as + " (" + std::to_string(done->bytes) +
                                         " bytes, sha256 " + done->sha256 + ")");
    if (sent) sent->push_back(*done);
    if (!mailbox_.SetState(e.file, MessageState::kDeleted, &why))
      report.push_back("cannot clear " + e.file + " from the folder (" + why + "); it is sent again, once");
    else
      cleared = true;
  }
  if (!cleared) return report;
  for (const std::string& line : mailbox_.RemoveDeleted())
    if (line.rfind("removed ", 0) != 0) report.push_back(line);
  // With nothing left to send, the folder's index is only lines of
  // messages gone to the database: emptied, so that it does not grow with
  // every message. No other machine writes to the folder (HoldFolder), and
  // this one adds to it on this same thread, so nothing is added meanwhile.
  const auto left = mailbox_.Read(nullptr);
  std::error_code ec;
  if (left && left->empty() && folderLock_ >= 0) std::filesystem::resize_file(mailbox_.IndexPath(), 0, ec);
  return report;
}

std::vector<std::string> PostgresStore::SendWaiting() { return SendFolder(nullptr); }

std::vector<std::string> PostgresStore::Kept(MessageEntry& entry) {
  std::vector<Sent> sent;
  std::vector<std::string> report = SendFolder(&sent);
  for (const Sent& s : sent)
    if (s.file == entry.file) {
      entry.file = s.storedAs;
      entry.machine = machine_;
    }
  return report;
}

std::vector<std::string> PostgresStore::Recover() {
  std::vector<std::string> report = mailbox_.RecoverInterrupted();
  for (std::string& line : SendWaiting()) report.push_back(std::move(line));
  // Deletions of listening sessions that ended without finishing them, on
  // whichever machine.
  for (std::string& line : RemoveDeleted()) report.push_back(std::move(line));
  return report;
}

std::optional<std::vector<MessageEntry>> PostgresStore::Select(const std::string& where,
                                                              const std::vector<PgParam>& params,
                                                              std::string* error) const {
  if (!Connect(error)) return std::nullopt;
  PgResult rows;
  const std::string sql = std::string("SELECT ") + kColumns + " FROM corvane_messages WHERE " + where +
                          " ORDER BY start, id";
  if (!session_->Run(sql, params, error, &rows)) return std::nullopt;
  std::vector<MessageEntry> out;
  for (int r = 0; r < rows.rows(); ++r) {
    MessageEntry e;
    e.machine = rows.Text(r, 0);
    e.file = rows.Text(r, 1);
    e.number = rows.Text(r, 2);
    e.name = rows.Text(r, 3);
    e.start = rows.Text(r, 4);
    e.seconds = std::strtod(rows.Text(r, 5).c_str(), nullptr);
    e.ended = rows.Text(r, 6);
    e.state = rows.Text(r, 7);
    out.push_back(std::move(e));
  }
  return out;
}

std::optional<std::vector<MessageEntry>> PostgresStore::List(std::string* error) const {
  return Select("state <> 'removed'", {}, error);
}

std::optional<std::vector<MessageEntry>> PostgresStore::OwnMessages(std::string* error) const {
  auto own = Select("machine = $1", {{machine_}}, error);
  if (!own) return std::nullopt;
  // And those still in the folder, waiting for the database.
  const auto waiting = mailbox_.Read(error);
  if (!waiting) return std::nullopt;
  for (const MessageEntry& e : *waiting)
    if (e.state != "deleted") own->push_back(e);
  return own;
}

std::optional<StoredAudio> PostgresStore::Fetch(const MessageEntry& entry, std::string* error) const {
  // A message of this machine's folder, while it waits there; from the
  // database once it was sent.
  std::error_code ec;
  if (entry.machine.empty() && std::filesystem::exists(mailbox_.PathOf(entry.file), ec))
    return StoredAudio(mailbox_.PathOf(entry.file), false);
  const std::string& machine = entry.machine.empty() ? machine_ : entry.machine;
  if (!Connect(error)) return std::nullopt;
  PgResult audio = session_->Exec(
      "SELECT audio FROM corvane_messages WHERE machine = $1 AND file = $2 AND audio IS NOT NULL",
      {{machine}, {entry.file}}, true);
  if (!audio.ok()) {
    if (error) *error = audio.Error();
    return std::nullopt;
  }
  if (audio.rows() != 1) {
    if (error) *error = entry.file + " of " + machine + " has no audio in the database";
    return std::nullopt;
  }
  const std::string bytes = audio.Text(0, 0);
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-message-XXXXXX.wav";
  const int fd = ::mkstemps(path.data(), 4);
  if (fd < 0) {
    if (error) *error = "cannot make a file for the fetched message: " + std::string(std::strerror(errno));
    return std::nullopt;
  }
  StoredAudio out(path, true,
                  "fetched " + entry.file + " of " + machine + " from the database: " +
                      std::to_string(bytes.size()) + " bytes, sha256 " + Sha256Hex(bytes));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (error) *error = "cannot write the fetched message to " + path + ": " + std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return out;
}

bool PostgresStore::SetState(const MessageEntry& entry, MessageState state, std::string* error,
                             const std::string& session) const {
  if (!Connect(error)) return false;
  // A deletion in a listening session waits for the session's end: the
  // session holds its lock before its first deletion shows, so that no
  // other machine finds that deletion without a live session.
  const bool deletion = state == MessageState::kDeleted;
  const std::string key = deletion ? SessionKey(session) : std::string();
  if (!key.empty() && !liveSessions_.count(key)) HoldSession(key);
  PgResult changed;
  if (!session_->Run("UPDATE corvane_messages SET state = $3, session = NULLIF($4, '') "
                     "WHERE machine = $1 AND file = $2 AND state <> 'removed' RETURNING id",
                     {{entry.machine}, {entry.file}, {StateName(state)}, {key}}, error, &changed))
    return false;
  if (changed.rows() != 1) {
    if (error) *error = entry.file + " of " + entry.machine + " is not a message of the database";
    return false;
  }
  return true;
}

std::vector<std::string> PostgresStore::RemoveDeleted(const std::string& session) const {
  // The session ended, whether or not its deletions go now: its lock is
  // not taken again on a new connection.
  const std::string key = SessionKey(session);
  const bool held = liveSessions_.erase(key) > 0 && !session_->Lost();
  std::string why;
  if (!Connect(&why)) return {why};
  // A deletion goes when it has no session, is the ending session's own,
  // or its session's lock is held by no connection: that session ended,
  // or its machine went. pg_locks and not pg_try_advisory_lock, which
  // takes a lock this very connection holds (for a session of this
  // machine still going on). The two-key form shows as classid and objid,
  // oids: the int4 keys reinterpreted, as the casts below do.
  PgResult removed;
  const bool done = session_->Run(
          "UPDATE corvane_messages m SET state = 'removed', audio = NULL WHERE m.state = 'deleted' AND "
          "(m.session IS NULL OR m.session = NULLIF($1, '') OR NOT EXISTS (SELECT 1 FROM pg_locks l "
          "WHERE l.locktype = 'advisory' AND l.granted AND l.objsubid = 2 "
          "AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database()) "
          "AND l.classid = $2::int4::oid AND l.objid = hashtext(m.session)::oid)) "
          "RETURNING m.machine, m.file",
          {{key}, {kSessionLockClass}}, &why, &removed);
  std::vector<std::string> report;
  if (!done) report.push_back("cannot remove the deleted messages: " + why);
  for (int r = 0; r < removed.rows(); ++r)
    report.push_back("removed " + removed.Text(r, 1) + " of " + removed.Text(r, 0));
  // Its lock goes (taken once, however many deletions), unless the
  // connection that held it went.
  if (held && !session_->Lost() &&
      !session_->Run("SELECT pg_advisory_unlock($1::int4, hashtext($2))", {{kSessionLockClass}, {key}}, &why))
    report.push_back("cannot end the listening session's lock: " + why);
  return report;
}

}  // namespace corvane::tools::am

/*
 * Stores owed mails as small JSON files in the mailbox's .mail-queue folder and uses file locks to
 * show which process owes them. held_ maps a message file to the open descriptor that carries its
 * lock; the lock lasts as long as the descriptor, so a process that dies lets its mails go. Create
 * comes first, as the folder must exist. Write adds or replaces a mail, TakeOver claims those that
 * nobody holds, and Remove or GiveUp ends one.
 */
#include "tools/answering_machine/mail_spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace corvane::tools::am {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

constexpr std::string_view kSuffix = ".mail";
constexpr std::string_view kTempMark = ".tmp-";

std::string Errno() { return std::strerror(errno); }

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Whether the descriptor is still the file at `path` (not one renamed over
// or removed since it was opened).
bool StillAt(int fd, const std::string& path) {
  // Device and inode together identify a file. The holder may replace the file between our open
  // and our lock; the lock then succeeds on the old inode, and this comparison shows it.
  struct stat a{}, b{};
  return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens and locks the file at `path` when no other process holds it; -1
// otherwise.
int LockExisting(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // LOCK_NB makes a held file fail at once instead of waiting for its owner.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !StillAt(fd, path)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string TextOf(const OwedMail& m) {
  const MessageEntry& e = m.entry;
  const json j = {{"file", e.file},       {"number", e.number},   {"name", e.name},        {"start", e.start},
                  {"seconds", e.seconds}, {"ended", e.ended},     {"attempts", m.attempts}};
  // Compact output keeps the mail on one line. The replace handler puts U+FFFD for bytes that are
  // not UTF-8, where the default would throw.
  return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

bool Parse(const std::string& text, const std::string& expectedFile, OwedMail& m) {
  // A missing key, a wrong type or broken JSON throws and ends as false, with `m` perhaps partly
  // filled.
  try {
    const json j = json::parse(text);
    m.entry.file = j.at("file").get<std::string>();
    m.entry.number = j.at("number").get<std::string>();
    m.entry.name = j.at("name").get<std::string>();
    m.entry.start = j.at("start").get<std::string>();
    m.entry.seconds = j.at("seconds").get<double>();
    m.entry.ended = j.at("ended").get<std::string>();
    m.attempts = j.at("attempts").get<int>();
  } catch (const std::exception&) {
    return false;
  }
  // The name inside must match the file's own name, so a renamed or copied file is not taken for
  // another message's mail.
  return m.entry.file == expectedFile && m.attempts >= 0;
}

bool ReadAll(int fd, std::string& out) {
  char buf[4096];
  for (int i = 0; i < 64; ++i) {  // an owed mail is a line; 256 KiB is far past any
    // `out` must start empty, as its size is the read offset. True comes back only once the end of
    // the file was seen.
    const ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(out.size()));
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return false;
}

}  // namespace

MailSpool::MailSpool(const std::string& mailboxDir) : dir_(mailboxDir + "/.mail-queue") {}

MailSpool::~MailSpool() {
  // Closing gives up the locks but leaves the files, so a later start can take the mails over.
  for (auto& [file, fd] : held_) ::close(fd);
}

bool MailSpool::Create(std::string* error) const {
  std::error_code ec;
  fs::create_directories(dir_, ec);
  if (ec || !fs::is_directory(dir_)) {
    if (error) *error = "cannot create the mail queue folder " + dir_ + ": " + ec.message();
    return false;
  }
  return true;
}

bool MailSpool::Write(const OwedMail& mail, std::string* error) {
  static std::atomic<int> serial{0};
  const std::string& file = mail.entry.file;
  const std::string path = PathOf(file);
  // The process id and the serial keep temporary names apart between processes and within this
  // one. The leading dot and the mark let TakeOver recognise them.
  const std::string temp = dir_ + "/." + file + std::string(kTempMark) + std::to_string(::getpid()) + "-" +
                           std::to_string(++serial);
  const auto failed = [&](const std::string& what, int fd) {
    // The reason is read before close and unlink, which can change errno.
    if (error) *error = what + " " + temp + ": " + Errno();
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return false;
  };
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return failed("cannot create", -1);
  // Locked under the temporary name, so the file is already held when it appears under its real
  // one. The lock belongs to the open file, and the rename does not disturb it.
  if (::flock(fd, LOCK_EX) != 0) return failed("cannot lock", fd);
  const std::string text = TextOf(mail);
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return failed("cannot write", fd);
  // The text is synced before the rename, so a mail already on disk is not replaced by one whose
  // content is not yet written.
  if (::fsync(fd) != 0) return failed("cannot sync", fd);
  if (::rename(temp.c_str(), path.c_str()) != 0) return failed("cannot rename", fd);
  // The new file is in place and locked; the one it replaced (if any) is
  // let go only now, so the mail is never unheld.
  Let(file);
  held_[file] = fd;
  return true;
}

std::vector<OwedMail> MailSpool::TakeOver(std::vector<std::string>* notes) {
  std::vector<OwedMail> out;
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  // The names are gathered before the loop starts renaming and deleting in the folder. Sorting
  // fixes the order in which the mails are returned.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = dir_ + "/" + name;
    if (name.front() == '.' && name.find(kTempMark) != std::string::npos) {
      // A mail file a writer did not finish: its writer is gone when the lock is free.
      if (const int fd = LockExisting(path); fd >= 0) {
        ::unlink(path.c_str());
        ::close(fd);
      }
      continue;
    }
    // Files ending in .failed or .bad do not match the suffix, so they are not tried again.
    if (!EndsWith(name, kSuffix) || name.front() == '.') continue;
    // "msg.wav.mail" has 12 characters; without the 5 of the suffix, "msg.wav" is left.
    const std::string file = name.substr(0, name.size() - kSuffix.size());
    // A mail this spool already holds is skipped, so a second call does not return it twice.
    if (held_.count(file)) continue;
    const int fd = LockExisting(path);
    if (fd < 0) continue;  // another machine owes it
    std::string text;
    OwedMail mail;
    if (!ReadAll(fd, text) || !Parse(text, file, mail)) {
      const std::string aside = dir_ + "/" + file + ".bad";
      ::rename(path.c_str(), aside.c_str());
      ::close(fd);
      if (notes) notes->push_back("mail queue: " + path + " is not an owed mail; set aside as " + aside);
      continue;
    }
    // The descriptor stays open from here on, which keeps the lock while the mail is owed.
    held_[file] = fd;
    out.push_back(std::move(mail));
  }
  return out;
}

void MailSpool::Remove(const std::string& messageFile) {
  // Without the lock the file may belong to another process, so it is left alone.
  if (!Holds(messageFile)) return;
  ::unlink(PathOf(messageFile).c_str());
  // Let go after the unlink: in the other order another process could claim the finished mail and
  // send it again.
  Let(messageFile);
}

bool MailSpool::GiveUp(const std::string& messageFile, std::string* error) {
  if (!Holds(messageFile)) return false;
  const std::string aside = dir_ + "/" + messageFile + ".failed";
  const bool ok = ::rename(PathOf(messageFile).c_str(), aside.c_str()) == 0;
  if (!ok && error) *error = "cannot rename " + PathOf(messageFile) + ": " + Errno();
  // The rename comes before this for the same reason, and its errno is read before the close. The
  // lock is dropped even when the rename failed.
  Let(messageFile);
  return ok;
}

void MailSpool::Let(const std::string& messageFile) {
  const auto it = held_.find(messageFile);
  if (it == held_.end()) return;
  ::close(it->second);
  held_.erase(it);
}

}  // namespace corvane::tools::am

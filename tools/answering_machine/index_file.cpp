#include "tools/answering_machine/index_file.h"

#include <atomic>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane::tools::am {

namespace {

class LockedFile {
 public:
  LockedFile(const std::string& path, int flags, int lock) : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0644)) {
    if (fd_ >= 0 && ::flock(fd_, lock) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~LockedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::string Reason(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

namespace {

// Where the file's last whole line ends: its size when it ends in a
// newline, else just past the last newline (0 when it has none); -1 when
// it cannot be read.
off_t EndOfLastLine(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  char buf[4096];
  for (off_t end = st.st_size; end > 0;) {
    const off_t start = end > static_cast<off_t>(sizeof buf) ? end - static_cast<off_t>(sizeof buf) : 0;
    const ssize_t n = ::pread(fd, buf, static_cast<std::size_t>(end - start), start);
    if (n != end - start) return -1;
    for (ssize_t i = n - 1; i >= 0; --i)
      if (buf[i] == '\n') return start + i + 1;
    end = start;
  }
  return 0;
}

std::atomic<std::uint64_t> linesWritten{0};
std::atomic<std::uint64_t> linesFailed{0};

bool AppendLine(const std::string& path, const std::string& line, std::string* error) {
  LockedFile file(path, O_RDWR | O_APPEND | O_CREAT, LOCK_EX);
  if (file.fd() < 0) {
    if (error) *error = Reason("cannot open the mailbox index", path);
    return false;
  }
  // Every writer appends under this lock, so a line without its newline
  // is what a writer killed mid-write left: it is cut off (its message,
  // already in place, is indexed again at the next start).
  const off_t whole = EndOfLastLine(file.fd());
  struct stat st {};
  if (whole < 0 || ::fstat(file.fd(), &st) != 0 || (whole < st.st_size && ::ftruncate(file.fd(), whole) != 0)) {
    if (error) *error = Reason("cannot mend the mailbox index", path);
    return false;
  }
  const std::string text = line + '\n';
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(file.fd(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (error) *error = Reason("cannot write the mailbox index", path);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool AppendIndexLine(const std::string& path, const std::string& line, std::string* error) {
  const bool ok = AppendLine(path, line, error);
  ++(ok ? linesWritten : linesFailed);
  return ok;
}

IndexWrites IndexWriteCounts() { return {linesWritten.load(), linesFailed.load()}; }

std::optional<std::string> ReadIndexText(const std::string& path, std::string* error) {
  LockedFile file(path, O_RDONLY, LOCK_SH);
  if (file.fd() < 0) {
    if (errno == ENOENT) return std::string{};
    if (error) *error = Reason("cannot read the mailbox index", path);
    return std::nullopt;
  }
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (error) *error = Reason("cannot read the mailbox index", path);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace corvane::tools::am

/*
 * Creates or takes over recording files while holding an exclusive flock through one owned
 * descriptor. Create locks the file under a temporary claim name and then links it to its real
 * name; TakeOver locks whatever already has the name, then checks that the name still means the
 * same file. The object can be moved but not copied, and its destructor drops the lock by closing
 * the descriptor.
 */
#include "tools/answering_machine/recording_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace corvane::tools::am {

namespace {

constexpr const char* kClaimMark = ".claim-";

std::string ClaimPathFor(const std::string& path) {
  static std::atomic<unsigned> next{0};
  const auto slash = path.rfind('/');
  // The claim stays in the recording's own directory because a hard link cannot cross filesystems.
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // ".NAME.wav.part" -> ".NAME.wav.claim-PID-N"
  if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) name.resize(name.size() - 5);
  return dir + name + kClaimMark + std::to_string(::getpid()) + "-" + std::to_string(next++);
}

void Fail(std::string* error, const std::string& what) {
  if (error) *error = what + ": " + std::strerror(errno);
}

}  // namespace

RecordingClaim::~RecordingClaim() { Release(); }

RecordingClaim::RecordingClaim(RecordingClaim&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

RecordingClaim& RecordingClaim::operator=(RecordingClaim&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void RecordingClaim::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::optional<RecordingClaim> RecordingClaim::Create(const std::string& path, std::string* error) {
  const std::string claim = ClaimPathFor(path);
  // O_CLOEXEC matters for the lock too: a program started with this descriptor inherited would
  // keep the flock alive after the writer is gone.
  const int fd = ::open(claim.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0644);
  if (fd < 0) {
    Fail(error, "cannot make " + claim);
    return std::nullopt;
  }
  RecordingClaim held(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    Fail(error, "cannot lock " + claim);
    ::unlink(claim.c_str());
    return std::nullopt;
  }
  // link, unlike rename, refuses a name that is taken.
  const bool linked = ::link(claim.c_str(), path.c_str()) == 0;
  // The unlink and the building of the message may change errno, so it is saved here and put back
  // for callers that test for EEXIST.
  const int linkError = errno;
  ::unlink(claim.c_str());
  if (!linked) {
    errno = linkError;
    Fail(error, "cannot make " + path);
    errno = linkError;
    return std::nullopt;
  }
  return held;
}

std::optional<RecordingClaim> RecordingClaim::TakeOver(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  RecordingClaim claim(fd);
  // LOCK_NB turns a live writer's lock into an immediate refusal instead of a wait; returning
  // closes the descriptor through claim.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  // A writer that finished moved its recording away under the name we
  // opened: the name must still be the file we hold.
  struct stat held {}, named {};
  if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino)
    return std::nullopt;
  return claim;
}

// For example, ".a.wav.claim-42-0" is a claim name and ".a.wav.part" is not.
bool IsClaimName(const std::string& name) {
  return !name.empty() && name[0] == '.' && name.find(kClaimMark) != std::string::npos;
}

}  // namespace corvane::tools::am

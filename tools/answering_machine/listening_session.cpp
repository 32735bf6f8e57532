#include "tools/answering_machine/listening_session.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>

namespace corvane::tools::am {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefix = ".session-";
constexpr const char* kSuffix = ".lock";

std::string LockPath(const std::string& dir, const std::string& id) { return dir + "/" + kPrefix + id + kSuffix; }

}  // namespace

ListeningSession::~ListeningSession() {
  // Gone from the folder before the lock goes, so that nobody finds it
  // unlocked and takes it for a killed session's.
  if (claim_.held()) ::unlink(path_.c_str());
}

std::optional<ListeningSession> ListeningSession::Open(const std::string& dir, std::string* error) {
  static std::atomic<unsigned> next{0};
  // The process and a count tell sessions of one host apart; the start
  // time keeps a later process of the same number from reusing an ID.
  const auto started = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  const std::string id = std::to_string(::getpid()) + "-" + std::to_string(next++) + "-" + std::to_string(started);
  const std::string path = LockPath(dir, id);
  std::optional<RecordingClaim> claim = RecordingClaim::Create(path, error);
  if (!claim) return std::nullopt;
  return ListeningSession(std::move(*claim), id, path);
}

bool ListeningSession::GoodId(const std::string& id) {
  return !id.empty() && id.size() <= 64 && id.find_first_not_of("0123456789-") == std::string::npos;
}

bool ListeningSession::IsLive(const std::string& dir, const std::string& id) {
  if (!GoodId(id)) return false;
  const std::string path = LockPath(dir, id);
  if (std::optional<RecordingClaim> ended = RecordingClaim::TakeOver(path)) {
    ::unlink(path.c_str());
    return false;
  }
  // TakeOver fails for a lock another session holds and for a file that is
  // not there.
  std::error_code ec;
  return fs::exists(path, ec);
}

void ListeningSession::RemoveStale(const std::string& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::size_t prefix = std::char_traits<char>::length(kPrefix);
    const std::size_t suffix = std::char_traits<char>::length(kSuffix);
    if (name.size() <= prefix + suffix || name.compare(0, prefix, kPrefix) != 0 ||
        name.compare(name.size() - suffix, suffix, kSuffix) != 0)
      continue;
    IsLive(dir, name.substr(prefix, name.size() - prefix - suffix));
  }
}

}  // namespace corvane::tools::am

// A recording in progress, held under a lock while it is written, so that
// several answering machines can share one mailbox folder: a machine that
// starts takes over only the half-written recordings whose writer is gone.
//
// The lock is an flock on the recording's own file. It is taken before the
// file appears under its hidden ".NAME.wav.part" name (the file is made
// under a claim name, locked, then linked into place), so no other machine
// ever sees a recording in progress unlocked. The lock goes with the
// writer: when the process ends, however it ends, the kernel releases it.
#pragma once

#include <optional>
#include <string>

namespace corvane::tools::am {

class RecordingClaim {
 public:
  RecordingClaim() = default;
  ~RecordingClaim();
  RecordingClaim(RecordingClaim&& other) noexcept;
  RecordingClaim& operator=(RecordingClaim&& other) noexcept;
  RecordingClaim(const RecordingClaim&) = delete;
  RecordingClaim& operator=(const RecordingClaim&) = delete;

  // Makes `path` as an empty file, locked; nullopt when the name is taken
  // (errno EEXIST) or the file cannot be made, with the reason in `error`.
  static std::optional<RecordingClaim> Create(const std::string& path, std::string* error);
  // Locks the existing file at `path` when its writer is gone; nullopt
  // when another process holds it (or it is no longer there).
  static std::optional<RecordingClaim> TakeOver(const std::string& path);

  bool held() const { return fd_ >= 0; }
  // Lets the lock go.
  void Release();

 private:
  explicit RecordingClaim(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Whether a file name is a claim a writer made on its way to a recording:
// ".NAME.wav.claim-PID-N".
bool IsClaimName(const std::string& name);

}  // namespace corvane::tools::am

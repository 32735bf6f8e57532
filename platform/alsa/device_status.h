// What a sound device's streams report about it: recoveries from under-
// and overruns, and the error that ended a stream. Shared between the
// device and the streams it opens, which may run on the opening thread's
// timers.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/alsa/pcm_stream.h"

namespace corvane::platform::alsa {

class DeviceStatus {
 public:
  struct Snapshot {
    std::uint32_t recoveries = 0;
    int lastError = 0;
    bool failed = false;
  };
  Snapshot Get() const {
    std::lock_guard lock(mutex_);
    return s_;
  }
  // Folds in what a stream saw since its last report.
  void Update(const PcmStream& pcm, std::uint32_t& reportedRecoveries) {
    std::lock_guard lock(mutex_);
    s_.recoveries += pcm.recoveries() - reportedRecoveries;
    reportedRecoveries = pcm.recoveries();
    if (pcm.failed()) {
      s_.failed = true;
      s_.lastError = pcm.lastError();
    }
  }
  void OpenFailed(int error) {
    std::lock_guard lock(mutex_);
    s_.lastError = error;
  }
  void Opened() {
    std::lock_guard lock(mutex_);
    s_.failed = false;
  }

 private:
  mutable std::mutex mutex_;
  Snapshot s_;
};

}  // namespace corvane::platform::alsa

// How many bytes of a stream have gone by at its byte rate on the platform
// clock, counting only the spans in which the stream runs.
#pragma once

#include <cstdint>

#include "corvane/platform/clock.h"

namespace corvane::platform::wavedev {

class BytePacer {
 public:
  explicit BytePacer(std::uint32_t bytesPerSecond) : rate_(bytesPerSecond) {}

  bool running() const { return running_; }

  // Starts counting from `now`.
  void Run(TimePoint now) {
    if (running_) return;
    running_ = true;
    runStart_ = now;
  }
  // Stops counting; the count stays at what it reached, but not beyond
  // `limit` (the end of what there was to play or fill).
  void Hold(TimePoint now, std::uint64_t limit) {
    std::uint64_t reached = Elapsed(now);
    base_ = reached < limit ? reached : limit;
    running_ = false;
  }
  // Back to 0, stopped.
  void Restart() {
    base_ = 0;
    running_ = false;
  }

  // Bytes counted up to `now`.
  std::uint64_t Elapsed(TimePoint now) const {
    if (!running_ || now <= runStart_) return base_;
    auto us = static_cast<std::uint64_t>((now - runStart_).count());
    return base_ + us * rate_ / 1'000'000u;
  }
  // When the count reaches `bytes` (while running).
  TimePoint WhenElapsed(std::uint64_t bytes) const {
    if (bytes <= base_) return runStart_;
    std::uint64_t us = ((bytes - base_) * 1'000'000u + rate_ - 1) / rate_;
    return runStart_ + Duration(static_cast<Duration::rep>(us));
  }

 private:
  std::uint64_t rate_;
  std::uint64_t base_ = 0;
  TimePoint runStart_{0};
  bool running_ = false;
};

}  // namespace corvane::platform::wavedev

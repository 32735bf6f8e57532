// How many bytes of a stream have gone by at its pace on the platform
// clock, counting only the spans in which the stream runs.
#pragma once

#include <cstdint>

#include "corvane/platform/acm.h"
#include "corvane/platform/clock.h"

namespace corvane::platform::wavedev {

class BytePacer {
 public:
  // The byte rate is pace.bytes * pace.framesPerSecond / pace.frames, kept
  // as that fraction so block-coded streams lose nothing to rounding.
  explicit BytePacer(const StreamPace& pace)
      : bytesPerSecond_(std::uint64_t{pace.bytes} * pace.framesPerSecond), per_(pace.frames == 0 ? 1 : pace.frames) {
    if (bytesPerSecond_ == 0) bytesPerSecond_ = 1;
  }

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
    const auto us = static_cast<Wide>((now - runStart_).count());
    return base_ + static_cast<std::uint64_t>(us * bytesPerSecond_ / (Wide{1'000'000u} * per_));
  }
  // When the count reaches `bytes` (while running).
  TimePoint WhenElapsed(std::uint64_t bytes) const {
    if (bytes <= base_) return runStart_;
    const Wide scaled = static_cast<Wide>(bytes - base_) * 1'000'000u * per_;
    const Wide us = (scaled + bytesPerSecond_ - 1) / bytesPerSecond_;
    return runStart_ + Duration(static_cast<Duration::rep>(us));
  }

 private:
  using Wide = unsigned __int128;
  std::uint64_t bytesPerSecond_;
  std::uint64_t per_;
  std::uint64_t base_ = 0;
  TimePoint runStart_{0};
  bool running_ = false;
};

}  // namespace corvane::platform::wavedev

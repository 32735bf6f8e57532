// What a sound device's playback and capture streams share: the card's
// PCM, the device status both report to, and the card's clock that wakes
// them. A stream keeps it as its last member, so the clock stops and the
// last report is made before anything else of the stream goes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "corvane/platform/memory.h"
#include "platform/alsa/device_status.h"
#include "platform/alsa/pcm_stream.h"
#include "platform/alsa/stream_clock.h"

namespace corvane::platform::alsa {

class CardStream {
 public:
  // Wakes every half period.
  CardStream(std::unique_ptr<PcmStream> pcm, std::shared_ptr<DeviceStatus> status)
      : pcm_(std::move(pcm)),
        status_(std::move(status)),
        clock_(std::chrono::microseconds(pcm_->periodFrames() * 500'000ull / pcm_->rate())) {}
  ~CardStream() {
    clock_.Stop();
    status_->Update(*pcm_, reported_);
  }
  CardStream(const CardStream&) = delete;
  CardStream& operator=(const CardStream&) = delete;

  // Calls `tick` at once and then at every wake-up.
  void Start(std::function<void()> tick) { clock_.Start(std::move(tick)); }

  // At the end of a wake-up: folds what the PCM saw into the device's
  // status. A PCM that failed stops the clock and sets the thread's last
  // error; the answer is then true.
  bool ReportFailed() {
    status_->Update(*pcm_, reported_);
    if (!pcm_->failed()) return false;
    clock_.Stop();
    SetLastError(static_cast<std::uint32_t>(-pcm_->lastError()));
    return true;
  }

 private:
  std::unique_ptr<PcmStream> pcm_;
  std::shared_ptr<DeviceStatus> status_;
  std::uint32_t reported_ = 0;  // recoveries already folded into the status
  StreamClock clock_;
};

}  // namespace corvane::platform::alsa

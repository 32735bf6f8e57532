// The card's clock as seen from the thread that opened a stream: a wake-up
// every half period on that thread's message loop, at which the stream
// moves whatever the card has taken or given since. The card decides how
// much moves; the wake-ups only look.
#pragma once

#include <functional>

#include "corvane/platform/clock.h"
#include "platform/wavedev/device_pacer.h"

namespace corvane::platform::alsa {

class StreamClock {
 public:
  explicit StreamClock(Duration interval)
      : interval_(interval), timer_([this] {
          timer_.Arm(Clock::Now() + interval_);
          tick_();
        }) {}
  // Calls `tick` from the loop at once and then every interval until
  // stopped or destroyed.
  void Start(std::function<void()> tick) {
    tick_ = std::move(tick);
    timer_.Arm(Clock::Now());
  }
  void Stop() { timer_.Cancel(); }

 private:
  Duration interval_;
  std::function<void()> tick_;
  wavedev::DeviceTimer timer_;
};

}  // namespace corvane::platform::alsa

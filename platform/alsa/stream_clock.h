// The card's clock as seen from the thread that opened a stream: a wake-up
// every half period on that thread's message loop, at which the stream
// moves whatever the card has taken or given since. The card decides how
// much moves; the wake-ups only look.
#pragma once

#include <functional>

#include "corvane/platform/clock.h"
#include "platform/wavedev/device_timer.h"

namespace corvane::platform::alsa {

class StreamClock {
 public:
  explicit StreamClock(Duration interval) : interval_(interval) {}
  // Calls `tick` now (from the loop) and then every interval until
  // stopped or destroyed.
  void Start(std::function<void()> tick) {
    tick_ = std::move(tick);
    Arm(Clock::Now());
  }
  void Stop() { timer_.Cancel(); }

 private:
  void Arm(TimePoint due) {
    timer_.Arm(due, [this] {
      Arm(Clock::Now() + interval_);
      tick_();
    });
  }

  Duration interval_;
  std::function<void()> tick_;
  wavedev::DeviceTimer timer_;
};

}  // namespace corvane::platform::alsa

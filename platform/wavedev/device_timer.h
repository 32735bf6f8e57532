// The timed wake-up of an open device, on the thread that opened it: at
// most one pending at a time, cancelled when re-armed or destroyed.
#pragma once

#include <functional>

#include "corvane/platform/message_loop.h"

namespace corvane::platform::wavedev {

class DeviceTimer {
 public:
  DeviceTimer() : thread_(CurrentThreadId()) {}
  ~DeviceTimer() { Cancel(); }
  DeviceTimer(const DeviceTimer&) = delete;
  DeviceTimer& operator=(const DeviceTimer&) = delete;

  void Arm(TimePoint due, std::function<void()> fn) {
    Cancel();
    token_ = ScheduleOnThread(thread_, due, std::move(fn));
  }
  void Cancel() {
    if (token_ != 0) CancelEvent(token_);
    token_ = 0;
  }

 private:
  ThreadId thread_;
  EventToken token_ = 0;
};

}  // namespace corvane::platform::wavedev

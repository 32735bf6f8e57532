// The one clock of the platform. Hosts run on real time (a steady clock);
// tests switch to virtual time, which moves only when the message loop is run
// for a span of time (see RunFor in message_loop.h), so every timer and
// device event falls due in a deterministic order and no test sleeps.
#pragma once

#include <chrono>
#include <cstdint>

namespace corvane::platform {

// Platform time: microseconds since the clock was (re)started.
using Duration = std::chrono::microseconds;
using TimePoint = std::chrono::microseconds;


class Clock {
 public:
  static TimePoint Now();
  static bool IsVirtual();

  // Switch to virtual time starting at 0. Tests call this in their fixture.
  static void UseVirtualTime();
  // Switch back to real time (the default).
  static void UseRealTime();

  // Virtual time only: move the clock forward to `t` (never backward).
  // The message loop calls this; tests normally use RunFor instead.
  static void AdvanceVirtualTo(TimePoint t);
};

// Milliseconds of platform time as a 32-bit count, wrapping like a tick
// counter.
std::uint32_t TickCountMs();

}  // namespace corvane::platform

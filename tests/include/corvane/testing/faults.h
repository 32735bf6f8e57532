// Fault injection for the platform's service calls, for tests (not
// installed). A test arms a named call
// (the service function's own name, e.g. "SetProp" or "waveOutOpen") to fail
// once, N times or always, optionally after letting a number of calls pass,
// with a chosen result and last-error value. Every service function asks
// Check() on entry and, when armed, returns the injected result instead of
// doing its work. Check() also counts the calls once counting is on, so a
// test can see whether a service was used at all. Counting is off in a host
// that never arms anything (Check() then costs one atomic load); it starts
// with the first Arm() or CallCount() after a Reset(), so a test that wants
// to count from a given point asks CallCount() there first.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/internal/fault_check.h"

namespace corvane::platform::faults {

inline constexpr int kAlways = -1;

// Arms `call`: after `skip` successful calls, the next `times` calls fail
// (kAlways: every call from then on).
void Arm(std::string_view call, std::int64_t result, int times = 1, int skip = 0, std::uint32_t lastError = 0);
inline void FailOnce(std::string_view call, std::int64_t result, std::uint32_t lastError = 0) {
  Arm(call, result, 1, 0, lastError);
}
inline void FailAlways(std::string_view call, std::int64_t result, std::uint32_t lastError = 0) {
  Arm(call, result, kAlways, 0, lastError);
}
void Disarm(std::string_view call);
// Disarms everything and zeroes the call counts.
void Reset();

// How often `call` was made since counting started (see above). Calling it
// starts counting when it is not on yet.
int CallCount(std::string_view call);

}  // namespace corvane::platform::faults

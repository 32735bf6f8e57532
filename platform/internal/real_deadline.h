// Conversion of a platform time point into a steady-clock deadline, for
// waiting in real time.
#pragma once

#include <chrono>

#include "corvane/platform/clock.h"

namespace corvane::platform::internal {

std::chrono::steady_clock::time_point RealDeadline(TimePoint t);

}  // namespace corvane::platform::internal

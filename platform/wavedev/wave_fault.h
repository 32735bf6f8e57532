// The wave device service's fault check: every wave call opens with
//   if (auto r = wavedev::WaveFault<MMRESULT>("waveOutOpen")) return *r;
#pragma once

#include <optional>
#include <string_view>

#include "platform/internal/fault_check.h"

namespace corvane::platform::wavedev {

template <typename Result>
std::optional<Result> WaveFault(std::string_view call) {
  return faults::InjectedResult<Result>(call);
}

}  // namespace corvane::platform::wavedev

// The services' side of fault injection (the test side, which arms calls
// and counts them, is corvane/testing/faults.h). Every service function
// asks on entry whether its call is armed to fail and, when it is, answers
// with the injected result instead of doing its work:
//
//   if (auto r = faults::InjectedResult<MMRESULT>("waveOutOpen")) return *r;
//
// Check() costs one atomic load while nothing is armed or counted.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::platform::faults {

struct Injected {
  std::int64_t result = 0;
  std::uint32_t lastError = 0;
};

// Counts the call; when the call is armed and due to fail, sets the
// last-error value and returns what to answer.
std::optional<Injected> Check(std::string_view call);

// While one lives, the service calls this thread makes are the platform's
// own (a simulated device reading its source file, say), not the host's:
// they are neither counted nor failed on demand.
class InternalUse {
 public:
  InternalUse();
  ~InternalUse();
  InternalUse(const InternalUse&) = delete;
  InternalUse& operator=(const InternalUse&) = delete;
};

// The injected result as the service's result type, or nullopt.
template <typename Result>
std::optional<Result> InjectedResult(std::string_view call) {
  if (auto fault = Check(call)) return static_cast<Result>(fault->result);
  return std::nullopt;
}

}  // namespace corvane::platform::faults

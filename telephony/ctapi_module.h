// What every cTapi session is started with.
#pragma once

#include <cstddef>

#include "corvane/platform/tapi.h"

namespace corvane::ctapi_module {

// The library module's instance handle, as the service is given it.
platform::HINSTANCE ModuleInstance();

// Line and phone sessions start under the same, empty, application name.
inline constexpr char kAppName[] = "";

inline constexpr platform::DWORD kApiVersion = platform::TAPI_VERSION_1_4;

// An enumeration argument, or its default when it is 0. Any other value
// passes unchanged, combined flags included.
template <typename E>
platform::DWORD OrDefault(E value, E fallback) {
  return static_cast<platform::DWORD>(value == 0 ? fallback : value);
}

// A service record as the control passes it: the fixed part, then room
// for the variable part. Its total size counts the two, not the padding
// the compiler may add behind them.
inline constexpr std::size_t kRecordArea = 2001;
template <typename Fixed>
struct VarRecord {
  static constexpr platform::DWORD kTotalSize = static_cast<platform::DWORD>(sizeof(Fixed) + kRecordArea);
  Fixed fixed;
  unsigned char area[kRecordArea];

  VarRecord() : fixed{}, area{} { fixed.dwTotalSize = kTotalSize; }
};
static_assert(VarRecord<platform::LINEDEVCAPS>::kTotalSize == 2241);
static_assert(VarRecord<platform::LINECALLINFO>::kTotalSize == 2297);
static_assert(VarRecord<platform::VARSTRING>::kTotalSize == 2025);

}  // namespace corvane::ctapi_module

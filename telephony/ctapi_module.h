// What every cTapi session is started with.
#pragma once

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

}  // namespace corvane::ctapi_module

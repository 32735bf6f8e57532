// How lineGetID's device classes are matched and their identifiers
// written, for the service and for providers alike.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "corvane/platform/tapi.h"

namespace corvane::platform::telephony {

// Class names are not case-sensitive.
inline bool SameDeviceClass(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A device identifier as the binary string format carries it.
inline void AppendDeviceId(std::string& out, DWORD id) {
  for (std::size_t i = 0; i < sizeof id; ++i) out.push_back(static_cast<char>((id >> (8 * i)) & 0xFF));
}

}  // namespace corvane::platform::telephony

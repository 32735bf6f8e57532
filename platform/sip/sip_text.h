// Text helpers the SIP line's readers share.
#pragma once

#include <algorithm>
#include <cctype>
#include <string_view>

namespace corvane::platform::sip {

// Equal but for the case of ASCII letters (SIP's tokens, schemes, types).
inline bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Without the spaces and tabs around it.
inline std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace corvane::platform::sip

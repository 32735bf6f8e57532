// How SIP outcomes map onto the line's call states, and what a dialled
// address becomes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "corvane/platform/sip_line.h"
#include "corvane/platform/tapi.h"

namespace corvane::platform::sip {

struct RefusalState {
  DWORD state = LINECALLSTATE_DISCONNECTED;
  DWORD mode = LINEDISCONNECTMODE_UNKNOWN;
};

// The state a call we placed goes to when its INVITE gets final response
// `code` (300-699).
RefusalState StateForRefusal(std::uint16_t code);

// The SIP URI for an address the host dials: a sip: or sips: URI, or
// user@host (with an optional port), each with a host, or a bare number or
// user at the line's registrar. False for anything
// else, or for characters no URI may carry here (controls, spaces, quotes,
// angle brackets) or more than kMaxDialLength of them.
inline constexpr std::size_t kMaxDialLength = 256;
bool DialTarget(std::string_view address, const SipAccountConfig& account, std::string& uri);

}  // namespace corvane::platform::sip

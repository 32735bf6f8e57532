// Session timers as a user agent server (RFC 4028): what an INVITE asks
// for (Session-Expires, Min-SE, Supported: timer) and what the line does
// with it: refuse an interval below its minimum with 422, or run the
// session with an interval and a refresher, and know when the session has
// gone stale for want of a refresh. Pure functions, so they run without
// sockets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform::sip {

struct SessionTimerPolicy {
  std::uint32_t interval = 0;    // what we ask for when the caller names none; 0: off
  std::uint32_t minimum = 90;    // the shortest we take (RFC 4028's floor is 90)
};

// What the INVITE carried.
struct SessionTimerRequest {
  std::optional<std::uint32_t> sessionExpires;  // delta-seconds
  std::string refresher;                        // "uac", "uas" or empty
  std::optional<std::uint32_t> minSe;
  bool supported = false;  // Supported: timer (or Require: timer)
};

// Reads the header values ("1800;refresher=uac", "90"): nullopt for one
// that is no number.
std::optional<std::uint32_t> ReadDeltaSeconds(std::string_view value);
void ReadSessionExpires(std::string_view value, SessionTimerRequest& out);

enum class Refresher { kNone, kUac, kUas };

struct SessionTimerDecision {
  // 422 Session Interval Too Small, with our Min-SE.
  bool tooSmall = false;
  std::uint32_t minSe = 0;
  // Otherwise: the session's interval (0: no timer) and who refreshes.
  std::uint32_t interval = 0;
  Refresher refresher = Refresher::kNone;
  // Header lines for our 2xx, each ending CRLF (empty without a timer).
  std::string headers;
};

SessionTimerDecision DecideSessionTimer(const SessionTimerRequest& request, const SessionTimerPolicy& policy);

// When, after the session was last refreshed, the refresher refreshes
// (half the interval, in milliseconds), and when the other side gives the
// session up (in seconds, before the interval ends: a third of it, or
// 32 s, earlier).
std::uint64_t RefreshAfterMs(std::uint32_t interval);
std::uint32_t ExpireAfter(std::uint32_t interval);

}  // namespace corvane::platform::sip

#include "platform/sip/session_timer.h"

#include "platform/sip/sip_text.h"

#include <algorithm>
#include <charconv>

namespace corvane::platform::sip {

std::optional<std::uint32_t> ReadDeltaSeconds(std::string_view value) {
  value = Trimmed(value.substr(0, value.find(';')));
  if (value.empty() || value.size() > 10) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size() || n > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

void ReadSessionExpires(std::string_view value, SessionTimerRequest& out) {
  out.sessionExpires = ReadDeltaSeconds(value);
  for (std::size_t at = value.find(';'); at != std::string_view::npos;) {
    const std::size_t next = value.find(';', at + 1);
    std::string_view param = Trimmed(value.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
    const std::size_t eq = param.find('=');
    if (eq != std::string_view::npos && SameText(Trimmed(param.substr(0, eq)), "refresher"))
      out.refresher = std::string(Trimmed(param.substr(eq + 1)));
    at = next;
  }
}

SessionTimerDecision DecideSessionTimer(const SessionTimerRequest& r, const SessionTimerPolicy& p) {
  SessionTimerDecision d;
  const std::uint32_t minimum = std::max(p.minimum, r.minSe.value_or(0));
  if (r.sessionExpires) {
    // An interval below what we take is refused, so that the caller asks
    // again with ours (a caller's own Min-SE only raises it).
    if (*r.sessionExpires < p.minimum) {
      d.tooSmall = true;
      d.minSe = p.minimum;
      return d;
    }
    d.interval = *r.sessionExpires;
  } else if (p.interval > 0) {
    // The caller asked for none: ours, when it can refresh at all; a
    // caller without the extension gets us as refresher.
    d.interval = std::max(p.interval, minimum);
  } else {
    return d;
  }
  if (!r.supported) {
    // RFC 4028 9: we refresh, and the caller is not required to know.
    d.refresher = Refresher::kUas;
  } else if (SameText(r.refresher, "uas")) {
    d.refresher = Refresher::kUas;
  } else {
    d.refresher = Refresher::kUac;  // named, or left to us: the caller
  }
  d.headers = "Session-Expires: " + std::to_string(d.interval) +
              (d.refresher == Refresher::kUac ? ";refresher=uac" : ";refresher=uas") + "\r\n";
  if (r.supported) d.headers += "Require: timer\r\n";
  return d;
}

std::uint64_t RefreshAfterMs(std::uint32_t interval) { return std::uint64_t{interval} * 500; }

std::uint32_t ExpireAfter(std::uint32_t interval) { return interval - std::min<std::uint32_t>(32, interval / 3); }

}  // namespace corvane::platform::sip

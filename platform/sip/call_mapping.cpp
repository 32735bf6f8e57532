/*
 * Turns the final code of a refused call into a line state and mode, and a dialled string into a
 * SIP URI. The two functions share no state: the first is a plain table, while the second screens
 * characters, completes the address step by step and lets ParseNameAddress confirm the result.
 */
#include "platform/sip/call_mapping.h"

#include <cctype>

#include "platform/sip/caller_id.h"

namespace corvane::platform::sip {

RefusalState StateForRefusal(std::uint16_t code) {
  switch (code) {
    case 486:
    case 600:
      return {LINECALLSTATE_BUSY, LINEBUSYMODE_STATION};
    case 401:
    case 403:
    case 407:
    case 603:
      return {LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_REJECT};
    case 404:
    case 410:
    case 416:
    case 484:
    case 485:
    case 604:
      return {LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_BADADDRESS};
    case 408:
    case 480:
    case 487:
      return {LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NOANSWER};
    case 415:
    case 488:
    case 606:
      return {LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_INCOMPATIBLE};
    case 502:
    case 503:
    case 504:
      return {LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_UNAVAIL};
    default:
      // Any code not listed, such as 500, takes RefusalState's defaults: disconnected, mode
      // unknown.
      return {};
  }
}

bool DialTarget(std::string_view address, const SipAccountConfig& account, std::string& uri) {
  if (address.empty() || address.size() > kMaxDialLength) return false;
  for (char c : address) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\') return false;
  }
  std::string candidate(address);
  NameAddress registrar;
  // Without a usable registrar a bare number skips this step, gains only a scheme below and then
  // fails for want of an '@'.
  if (candidate.find('@') == std::string::npos && !account.registrar.empty() &&
      ParseNameAddress(account.registrar, registrar) && !registrar.host.empty()) {
    // A number (or user) at the line's registrar.
    if (candidate.find(':') != std::string::npos) return false;
    candidate = "sip:" + candidate + "@" + registrar.host;
  }
  auto startsWith = [&](std::string_view scheme) {
    if (candidate.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(candidate[i])) != scheme[i]) return false;
    return true;
  };
  // Looks for the two schemes rather than for any colon, since bob@host:5070 has a colon but no
  // scheme.
  if (!startsWith("sip:") && !startsWith("sips:")) candidate = "sip:" + candidate;
  // A user at a host: the user part names no other scheme.
  const std::string_view rest = std::string_view(candidate).substr(candidate.find(':') + 1);
  // For example, tel:5@host has become sip:tel:5@host by now, and the colon left before the '@'
  // rejects it.
  const auto at = rest.find('@');
  if (at == std::string_view::npos || at == 0 || rest.substr(0, at).find(':') != std::string_view::npos)
    return false;
  NameAddress parsed;
  if (!ParseNameAddress(candidate, parsed) || parsed.host.empty()) return false;
  // Written only on success, so a refused address leaves the caller's string as it was.
  uri = candidate;
  return true;
}

}  // namespace corvane::platform::sip

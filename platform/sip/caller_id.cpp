/*
 * Turns the identity texts of an INVITE into one flagged party record. CallerOf starts from the
 * From fields, lets the first usable asserted identity replace them whole, then checks privacy,
 * and only after that fills in number and name. ParseNameAddress splits a display name from its
 * URI and leaves the URI to ParseUri; both store text through Printable. No state is kept between
 * calls.
 */
#include "platform/sip/caller_id.h"

#include "platform/sip/sip_text.h"

#include <algorithm>
#include <cctype>

namespace corvane::platform::sip {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Control characters dropped, the length capped: the texts end up in
// fixed records and on a host's screen.
std::string Printable(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (out.size() >= kMaxPartyText) break;
    // The cast keeps bytes from 0x80 up, such as those of UTF-8 text; where char is signed they
    // would compare as negative and be dropped.
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out.push_back(c);
  }
  return out;
}

// Splits a header value at commas outside quotes and angle brackets.
template <typename F>
void ForEachListItem(std::string_view value, F&& f) {
  bool quoted = false;
  int angle = 0;
  std::size_t start = 0;
  // Runs one step past the end, where a made-up comma hands on the last item. `"Doe, J" <sip:1@h>,
  // <tel:2>` gives two items. Text after a quote or bracket that is never closed is not handed on.
  for (std::size_t i = 0; i <= value.size(); ++i) {
    const char c = i < value.size() ? value[i] : ',';
    if (quoted) {
      if (c == '\\' && i + 1 < value.size())
        ++i;
      else if (c == '"')
        quoted = false;
      continue;
    }
    if (c == '"')
      quoted = true;
    else if (c == '<')
      ++angle;
    else if (c == '>' && angle > 0)
      --angle;
    else if (c == ',' && angle == 0) {
      if (auto item = Trim(value.substr(start, i - start)); !item.empty()) f(item);
      start = i + 1;
    }
  }
}

bool ParseUri(std::string_view uri, NameAddress& out) {
  uri = Trim(uri);
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = uri.substr(0, colon);
  std::string_view rest = uri.substr(colon + 1);
  if (SameText(scheme, "tel")) {
    out.user = Printable(rest.substr(0, rest.find(';')));
    out.host.clear();
    return !out.user.empty();
  }
  if (!SameText(scheme, "sip") && !SameText(scheme, "sips")) return false;
  // Parameters and headers go first, so that an '@' inside them is not taken for the end of the
  // user part. `bob:pw@host:5060;p=x@y` becomes user `bob` and host `host:5060`: the port stays.
  rest = rest.substr(0, rest.find_first_of(";?"));
  const auto at = rest.rfind('@');
  // A URI without a user part still counts as read; CallerOf passes over an asserted identity like
  // that.
  if (at == std::string_view::npos) {
    out.user.clear();
    out.host = Printable(rest);
  } else {
    std::string_view user = rest.substr(0, at);
    user = user.substr(0, user.find(':'));  // no password
    out.user = Printable(user);
    out.host = Printable(rest.substr(at + 1));
  }
  return true;
}

bool IsPlaceholderName(std::string_view name) {
  for (std::string_view p : {"unknown", "unavailable", "anonymous", "restricted", "private"})
    if (SameText(name, p)) return true;
  return false;
}

bool AsksPrivacy(const std::vector<std::string>& values) {
  bool asks = false;
  for (const std::string& v : values) {
    std::string_view rest = v;
    while (!rest.empty()) {
      const auto end = rest.find_first_of(";,");
      const std::string_view token = Trim(rest.substr(0, end));
      // One matching token in any of the values is enough; other tokens have no effect.
      if (SameText(token, "id") || SameText(token, "user")) asks = true;
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  return asks;
}

bool IsAnonymous(const NameAddress& a) {
  return SameText(a.user, "anonymous") || SameText(a.host, "anonymous.invalid");
}

}  // namespace

bool ParseNameAddress(std::string_view text, NameAddress& out) {
  out = {};
  text = Trim(text);
  const auto lt = text.find('<');
  if (lt == std::string_view::npos) return ParseUri(text, out);  // a bare URI
  const auto gt = text.find('>', lt);
  if (gt == std::string_view::npos) return false;
  std::string_view name = Trim(text.substr(0, lt));
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    std::string unescaped;
    for (std::size_t i = 1; i + 1 < name.size(); ++i) {
      // A backslash gives way to the character after it, but the bound stops it from swallowing
      // the closing quote: `"a\"b"` gives `a"b`.
      if (name[i] == '\\' && i + 2 < name.size()) ++i;
      unescaped.push_back(name[i]);
    }
    out.displayName = Printable(unescaped);
  } else {
    out.displayName = Printable(name);
  }
  return ParseUri(text.substr(lt + 1, gt - lt - 1), out);
}

telephony::PartyId CallerOf(const InviteRequest& invite) {
  telephony::PartyId party;
  NameAddress who;
  who.displayName = Printable(invite.fromDisplayName);
  who.user = Printable(invite.fromUser);
  who.host = Printable(invite.fromHost);
  bool asserted = false;
  for (const std::string& value : invite.assertedIdentities) {
    ForEachListItem(value, [&](std::string_view item) {
      NameAddress a;
      // Once one identity is taken, later ones are skipped. The whole record is replaced, so an
      // asserted number without a name does not keep the name from From.
      if (!asserted && ParseNameAddress(item, a) && !a.user.empty()) {
        who = a;
        asserted = true;
      }
    });
  }
  // Tested on the identity that won: an anonymous From does not block a call whose asserted
  // identity names a user, unless privacy is asked for. The return leaves number and name empty.
  if (AsksPrivacy(invite.privacy) || IsAnonymous(who)) {
    party.flags = LINECALLPARTYID_BLOCKED;
    return party;
  }
  DWORD flags = 0;
  if (!who.user.empty()) {
    party.number = who.user;
    flags |= LINECALLPARTYID_ADDRESS;
  }
  if (!who.displayName.empty() && !IsPlaceholderName(who.displayName)) {
    party.name = who.displayName;
    flags |= LINECALLPARTYID_NAME;
  }
  // Reached with no flags when there is no user and the name is empty or a placeholder.
  party.flags = flags ? flags : LINECALLPARTYID_UNAVAIL;
  return party;
}

}  // namespace corvane::platform::sip

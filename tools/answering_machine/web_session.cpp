/*
 * Decides who may use the page: it checks the Host header, limits password attempts, keeps login
 * sessions and vets requests that change something. A session is opened with two random tokens,
 * one sent as a cookie and found again by Find, the other expected in a header by CheckChange. The
 * Check methods return 0 to let a request pass and otherwise the HTTP status to answer with.
 * Sessions live in memory only, so they end with the object.
 */
#include "tools/answering_machine/web_session.h"

#include <sys/random.h>

#include <algorithm>
#include <cctype>

namespace corvane::tools::am {

namespace pf = corvane::platform;

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The value of one cookie in a Cookie header.
std::string_view CookieValue(std::string_view header, std::string_view name) {
  // Goes through the pairs split at ';' and returns the first match. A pair is cut at its first
  // '=', so the value may contain more of them. A missing cookie and an empty one both give an
  // empty result.
  while (!header.empty()) {
    const std::size_t semi = header.find(';');
    std::string_view pair = header.substr(0, semi);
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
  }
  return {};
}

// The host part of a Host header value ("[::1]:8080" -> "::1").
std::string HostPart(std::string_view host) {
  // In "[::1]:8080" the bracket closes at index 4, so 3 characters are taken from index 1. Without
  // a closing bracket the rest of the text is taken.
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    return Lower(host.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  return Lower(host.substr(0, host.find(':')));
}

// Looks only at which characters occur, not at whether they form a valid address; that is enough
// to tell an address from a host name.
bool IsAddressOrLocalhost(const std::string& host) {
  if (host == "localhost") return true;
  if (host.find(':') != std::string::npos)  // an IPv6 literal
    return std::all_of(host.begin(), host.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; });
  return !host.empty() &&
         std::all_of(host.begin(), host.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
}

// The writes go through a volatile pointer so they are not dropped as dead stores ahead of the
// clear.
void Wipe(std::string& s) {
  volatile char* p = s.data();
  for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

}  // namespace

bool SameSecret(std::string_view a, std::string_view b) {
  // Every byte of the longer one is looked at, whatever differs.
  const std::size_t n = std::max(a.size(), b.size());
  // Unequal lengths count as a difference from the start. Otherwise a string and the same string
  // with a zero byte added would match, as missing bytes are read as 0 below.
  unsigned diff = a.size() == b.size() ? 0u : 1u;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned>(x ^ y);
  }
  return diff == 0;
}

// Returns two hex digits per byte, 0xa7 giving "a7", or an empty string when the system yields too
// few random bytes. Callers must treat empty as failure.
std::string RandomToken(std::size_t bytes) {
  std::string raw(bytes, '\0');
  std::size_t got = 0;
  // getrandom can return fewer bytes than asked for or be interrupted, so it is retried for the
  // remainder, up to 8 calls.
  for (int tries = 0; got < bytes && tries < 8; ++tries) {
    const ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  if (got < bytes) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : raw) {
    hex.push_back(kHex[c >> 4]);
    hex.push_back(kHex[c & 15]);
  }
  Wipe(raw);
  return hex;
}

WebAccess::WebAccess(std::string password) : WebAccess(std::move(password), Limits{}) {}
WebAccess::WebAccess(std::string password, Limits limits) : password_(std::move(password)), limits_(limits) {}

WebAccess::~WebAccess() {
  Wipe(password_);
  for (auto& [token, s] : sessions_) {
    Wipe(s.token);
    Wipe(s.csrf);
  }
}

// Returns the session named by the request's cookie, or nullptr. The pointer leads into sessions_
// and holds until that session is erased, by Close or by Open making room.
const WebAccess::Session* WebAccess::Find(const HttpRequest& request) {
  const std::string_view token = CookieValue(request.Header("cookie").value_or(""), kSessionCookie);
  if (token.empty()) return nullptr;
  const pf::TimePoint now = pf::Clock::Now();
  // Looked up by walking all of them with a constant-time comparison, so
  // the time taken tells nothing of how much of a guess was right.
  Session* found = nullptr;
  for (auto& [key, s] : sessions_)
    if (SameSecret(s.token, token)) found = &s;
  if (!found) return nullptr;
  if (now - found->lastUse > limits_.sessionIdle) {
    Close(*found);
    return nullptr;
  }
  // Each use restarts the idle time, so a session expires only after a pause longer than
  // sessionIdle.
  found->lastUse = now;
  return found;
}

const WebAccess::Session* WebAccess::Open() {
  const pf::TimePoint now = pf::Clock::Now();
  // When the table is full, the session unused for longest gives way, and its client has to log in
  // again.
  if (sessions_.size() >= limits_.maxSessions) {
    auto oldest = std::min_element(sessions_.begin(), sessions_.end(),
                                   [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
    sessions_.erase(oldest);
  }
  Session s{RandomToken(), RandomToken(), now};
  if (s.token.empty() || s.csrf.empty()) return nullptr;
  auto [it, added] = sessions_.emplace(s.token, s);
  // Should the token already exist, the login fails rather than sharing another client's session.
  return added ? &it->second : nullptr;
}

void WebAccess::Close(const Session& session) { sessions_.erase(session.token); }

// HttpOnly hides the cookie from page scripts, and SameSite=Strict keeps browsers from sending it
// with requests started by other sites. No lifetime is given, so the browser drops it with its own
// session.
std::string WebAccess::CookieOf(const Session& session) {
  return std::string(kSessionCookie) + "=" + session.token + "; Path=/; HttpOnly; SameSite=Strict";
}

int WebAccess::CheckHost(const HttpRequest& request) const {
  const std::optional<std::string_view> host = request.Header("host");
  // HTTP/1.0 requests may omit Host; HTTP/1.1 requires it.
  if (!host) return request.minorVersion == 0 ? 0 : 400;
  // A local client must have used an address or "localhost". Any other name that happens to
  // resolve to this machine gets 421.
  if (request.peerIsLocal && !IsAddressOrLocalhost(HostPart(*host))) return 421;
  return 0;
}

WebAccess::Login WebAccess::TryPassword(std::string_view given) {
  const pf::TimePoint now = pf::Clock::Now();
  // The count covers all clients together and starts afresh with the first attempt after the
  // window has passed.
  if (now - windowStart_ > limits_.loginWindow) {
    windowStart_ = now;
    failures_ = 0;
  }
  // Comes before the comparison, so during throttling even the right password is turned away.
  if (failures_ >= limits_.loginFailures) return Login::kThrottled;
  // With no password configured nothing matches, not even an empty entry.
  if (!password_.empty() && SameSecret(given, password_)) return Login::kOk;
  ++failures_;
  return Login::kWrong;
}

int WebAccess::CheckOrigin(const HttpRequest& request) const {
  if (request.method != "POST") return 403;
  if (auto site = request.Header("sec-fetch-site"); site && *site != "same-origin" && *site != "none") return 403;
  if (auto origin = request.Header("origin")) {
    const std::string want = "http://" + Lower(request.Header("host").value_or(""));
    if (Lower(*origin) != want) return 403;
  }
  return 0;
}

// Requires the session's csrf value in a request header on top of the origin check, so the cookie
// alone is not enough to change anything.
int WebAccess::CheckChange(const HttpRequest& request, const Session& session) const {
  if (const int status = CheckOrigin(request)) return status;
  const std::string_view token = request.Header(kCsrfHeader).value_or("");
  if (token.empty() || !SameSecret(token, session.csrf)) return 403;
  return 0;
}

}  // namespace corvane::tools::am

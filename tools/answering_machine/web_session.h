// Who may use the mailbox page, and which requests may change it.
//
// A client on the machine itself (127.0.0.1, ::1) needs no password; any
// other client, the other loopback addresses (127.0.0.2...) included, logs
// in with the password configured (from a file or the environment, never
// the command line; the server refuses to listen beyond loopback without
// one). Either way the page runs in a session: a random token (getrandom)
// in a cookie marked HttpOnly and SameSite=Strict, compared in constant
// time. Every request that changes the mailbox is a
// POST from the page's own origin (Origin and Sec-Fetch-Site, when the
// client sends them, must say so) carrying the session's second token, the
// one the page holds, in a header. Failed logins are throttled.
//
// A local client must also name the server by an address or "localhost"
// in its Host header: a page from another site whose name was made to
// resolve to 127.0.0.1 would otherwise read the messages.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/platform/clock.h"
#include "tools/answering_machine/http_message.h"

namespace corvane::tools::am {

inline constexpr std::string_view kSessionCookie = "corvane_session";
inline constexpr std::string_view kCsrfHeader = "x-corvane-token";

// Equal contents, in a time that depends on the lengths only.
bool SameSecret(std::string_view a, std::string_view b);

// `bytes` random bytes from the kernel, as hex; empty when none can be had.
std::string RandomToken(std::size_t bytes = 32);

class WebAccess {
 public:
  struct Limits {
    std::size_t maxSessions = 64;  // the oldest goes to make room
    platform::Duration sessionIdle = std::chrono::hours(12);
    int loginFailures = 5;  // within loginWindow; then 429 until it passes
    platform::Duration loginWindow = std::chrono::minutes(1);
  };
  // An empty password: only local clients are let in.
  explicit WebAccess(std::string password);
  WebAccess(std::string password, Limits limits);
  ~WebAccess();
  WebAccess(const WebAccess&) = delete;
  WebAccess& operator=(const WebAccess&) = delete;

  bool HasPassword() const { return !password_.empty(); }

  struct Session {
    std::string token;  // the cookie's
    std::string csrf;   // the page's
    platform::TimePoint lastUse{};
  };
  // The request's session (from its cookie), kept alive by the use;
  // nullptr when it has none or it expired.
  const Session* Find(const HttpRequest& request);
  // A new session; nullptr when no random token can be had.
  const Session* Open();
  void Close(const Session& session);
  // The Set-Cookie value for a session.
  static std::string CookieOf(const Session& session);

  // 0 when the Host header names the server acceptably for this client,
  // else the status to answer (421).
  int CheckHost(const HttpRequest& request) const;

  enum class Login { kOk, kWrong, kThrottled };
  Login TryPassword(std::string_view given);

  // 0 when a request may come from the page's own origin: a POST whose
  // Origin and Sec-Fetch-Site (when sent) say so; else 403.
  int CheckOrigin(const HttpRequest& request) const;
  // 0 when a request may change state in `session`, else 403 (as
  // CheckOrigin, and a missing or wrong token).
  int CheckChange(const HttpRequest& request, const Session& session) const;

 private:
  std::string password_;
  Limits limits_;
  std::map<std::string, Session> sessions_;
  int failures_ = 0;
  platform::TimePoint windowStart_{};
};

}  // namespace corvane::tools::am

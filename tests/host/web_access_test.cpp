// Who gets in and what may change the mailbox: secrets compared in full,
// sessions found by their cookie and ended when idle, changes only from the
// page's own origin with its token, local clients naming the server by
// address, and failed logins throttled.
#include "tools/answering_machine/web_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "corvane/platform/clock.h"
#include "support/platform_fixture.h"

namespace corvane::tools::am {
namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;

class WebAccessTest : public corvane::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    pf::Clock::UseVirtualTime();
  }
  static void Pass(pf::Duration d) { pf::Clock::AdvanceVirtualTo(pf::Clock::Now() + d); }
  static HttpRequest WithCookie(const WebAccess::Session& s) {
    HttpRequest r;
    r.headers = {{"cookie", "theme=dark; " + std::string(kSessionCookie) + "=" + s.token + "; other=1"}};
    return r;
  }
};

TEST_F(WebAccessTest, SecretsAreEqualOnlyWhenWhole) {
  EXPECT_TRUE(SameSecret("abc", "abc"));
  EXPECT_TRUE(SameSecret("", ""));
  EXPECT_FALSE(SameSecret("abc", "abd"));
  EXPECT_FALSE(SameSecret("abc", "ab"));
  EXPECT_FALSE(SameSecret("ab", "abc"));
  EXPECT_FALSE(SameSecret("abc", std::string("abc\0", 4)));
  const std::string a = RandomToken(), b = RandomToken();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

TEST_F(WebAccessTest, SessionsAreFoundByCookieAndEndWhenIdleOrCrowdedOut) {
  WebAccess access("pw", {.maxSessions = 2, .sessionIdle = 1h});
  const WebAccess::Session* s = access.Open();
  ASSERT_NE(s, nullptr);
  const std::string cookie = WebAccess::CookieOf(*s);
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  const HttpRequest mine = WithCookie(*s);
  EXPECT_EQ(access.Find(mine), s);
  HttpRequest guess;
  std::string almost = s->token;
  almost.back() = almost.back() == '0' ? '1' : '0';  // all but the last digit right
  guess.headers = {{"cookie", std::string(kSessionCookie) + "=" + almost}};
  EXPECT_EQ(access.Find(guess), nullptr);

  // Use keeps it alive; an hour without use ends it.
  Pass(50min);
  EXPECT_NE(access.Find(mine), nullptr);
  Pass(50min);
  EXPECT_NE(access.Find(mine), nullptr);
  Pass(61min);
  EXPECT_EQ(access.Find(mine), nullptr);

  // Past the bound the least recently used goes.
  const WebAccess::Session* a = access.Open();
  const HttpRequest withA = WithCookie(*a);
  Pass(1s);
  const WebAccess::Session* b = access.Open();
  const HttpRequest withB = WithCookie(*b);
  Pass(1s);
  EXPECT_NE(access.Find(withA), nullptr);  // a is now the more recent
  Pass(1s);
  ASSERT_NE(access.Open(), nullptr);
  EXPECT_NE(access.Find(withA), nullptr);
  EXPECT_EQ(access.Find(withB), nullptr);
}

TEST_F(WebAccessTest, ChangesComeOnlyFromThePageWithItsToken) {
  WebAccess access("");
  const WebAccess::Session* s = access.Open();
  ASSERT_NE(s, nullptr);
  const struct {
    const char* what;
    const char* method;
    const char* origin;  // nullptr: none sent
    const char* site;
    bool token;
    int status;
  } cases[] = {
      {"the page's own fetch", "POST", "http://127.0.0.1:8080", "same-origin", true, 0},
      {"a client that sends neither", "POST", nullptr, nullptr, true, 0},
      {"an origin in other case", "POST", "HTTP://127.0.0.1:8080", nullptr, true, 0},
      {"no token", "POST", "http://127.0.0.1:8080", "same-origin", false, 403},
      {"a GET", "GET", "http://127.0.0.1:8080", "same-origin", true, 403},
      {"another origin", "POST", "http://evil.example", nullptr, true, 403},
      {"another port", "POST", "http://127.0.0.1:8081", nullptr, true, 403},
      {"https of the same name", "POST", "https://127.0.0.1:8080", nullptr, true, 403},
      {"a null origin", "POST", "null", nullptr, true, 403},
      {"a cross-site fetch", "POST", nullptr, "cross-site", true, 403},
      {"a same-site fetch", "POST", nullptr, "same-site", true, 403},
  };
  for (const auto& c : cases) {
    HttpRequest r;
    r.method = c.method;
    r.headers = {{"host", "127.0.0.1:8080"}};
    if (c.origin) r.headers.emplace_back("origin", c.origin);
    if (c.site) r.headers.emplace_back("sec-fetch-site", c.site);
    if (c.token) r.headers.emplace_back(std::string(kCsrfHeader), s->csrf);
    EXPECT_EQ(access.CheckChange(r, *s), c.status) << c.what;
  }
  HttpRequest wrong;
  wrong.method = "POST";
  wrong.headers = {{"host", "127.0.0.1:8080"}, {std::string(kCsrfHeader), std::string(s->csrf.size(), '0')}};
  EXPECT_EQ(access.CheckChange(wrong, *s), 403);
}

TEST_F(WebAccessTest, LocalClientsNameTheServerByAddress) {
  WebAccess access("");
  const struct {
    const char* host;
    bool local;
    int status;
  } cases[] = {
      {"127.0.0.1:8080", true, 0},   {"localhost:8080", true, 0}, {"[::1]:8080", true, 0},
      {"LOCALHOST", true, 0},        {"evil.example:8080", true, 421}, {"127.0.0.1.evil.example", true, 421},
      {"mailbox.example", false, 0},  // a remote client logs in with the password anyway
  };
  for (const auto& c : cases) {
    HttpRequest r;
    r.peerIsLocal = c.local;
    r.headers = {{"host", c.host}};
    EXPECT_EQ(access.CheckHost(r), c.status) << c.host;
  }
}

TEST_F(WebAccessTest, FailedLoginsAreThrottledForAWhile) {
  WebAccess access("right one", {.loginFailures = 3, .loginWindow = 1min});
  EXPECT_EQ(access.TryPassword("right one"), WebAccess::Login::kOk);
  EXPECT_EQ(access.TryPassword("right on"), WebAccess::Login::kWrong);
  EXPECT_EQ(access.TryPassword("right one!"), WebAccess::Login::kWrong);
  EXPECT_EQ(access.TryPassword(""), WebAccess::Login::kWrong);
  EXPECT_EQ(access.TryPassword("right one"), WebAccess::Login::kThrottled);
  Pass(61s);
  EXPECT_EQ(access.TryPassword("right one"), WebAccess::Login::kOk);
  // Without a password nobody logs in.
  WebAccess none("");
  EXPECT_EQ(none.TryPassword(""), WebAccess::Login::kWrong);
}

}  // namespace
}  // namespace corvane::tools::am

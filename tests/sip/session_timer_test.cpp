// What the line makes of an INVITE's session timer headers.
#include "platform/sip/session_timer.h"

#include <gtest/gtest.h>

namespace {

namespace sip = corvane::platform::sip;

// The reading goes into the caller's struct, and the refresher comes out in the letter case it was
// sent in, so "UAS" stays "UAS". Space around the semicolon is dropped.
TEST(SessionTimerHeaders, IntervalAndRefresherAreRead) {
  sip::SessionTimerRequest r;
  sip::ReadSessionExpires("1800 ; refresher=UAS", r);
  EXPECT_EQ(r.sessionExpires, 1800u);
  EXPECT_EQ(r.refresher, "UAS");
  // A bad number reads as false and not as some number: nothing at all, letters, a sign, a value
  // past 32 bits, and digits with a letter after them.
  for (const char* bad : {"", "abc", "-5", "99999999999", "12x"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(sip::ReadDeltaSeconds(bad));
  }
}

TEST(SessionTimerHeaders, TheLinesAnswerFollowsRfc4028) {
  // The first figure is the interval the line asks for by itself, 0 for none; the second is the
  // smallest it accepts.
  const sip::SessionTimerPolicy policy{0, 90};
  const sip::SessionTimerPolicy asking{1800, 90};
  struct Case {
    const char* name;
    sip::SessionTimerRequest request;
    sip::SessionTimerPolicy policy;
    bool tooSmall;
    std::uint32_t interval;
    sip::Refresher refresher;
    const char* headers;
  } cases[] = {
      {"caller refreshes", {90, "uac", {}, true}, policy, false, 90, sip::Refresher::kUac,
       "Session-Expires: 90;refresher=uac\r\nRequire: timer\r\n"},
      {"refresher left to us: the caller", {600, "", {}, true}, policy, false, 600, sip::Refresher::kUac,
       "Session-Expires: 600;refresher=uac\r\nRequire: timer\r\n"},
      {"caller asks us to refresh", {600, "uas", {}, true}, policy, false, 600, sip::Refresher::kUas,
       "Session-Expires: 600;refresher=uas\r\nRequire: timer\r\n"},
      {"caller without the extension: no Require", {600, "", {}, false}, policy, false, 600, sip::Refresher::kUas,
       "Session-Expires: 600;refresher=uas\r\n"},
      {"below our minimum", {89, "uac", {}, true}, policy, true, 0, sip::Refresher::kNone, ""},
      {"none asked, none of ours", {{}, "", {}, true}, policy, false, 0, sip::Refresher::kNone, ""},
      {"none asked: ours, raised to the caller's Min-SE", {{}, "", 2000, true}, asking, false, 2000,
       sip::Refresher::kUac, "Session-Expires: 2000;refresher=uac\r\nRequire: timer\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sip::SessionTimerDecision d = sip::DecideSessionTimer(c.request, c.policy);
    EXPECT_EQ(d.tooSmall, c.tooSmall);
    // The minimum is handed back just with a refusal: 89 against 90 gives 90, and an accepted
    // request gives 0.
    EXPECT_EQ(d.minSe, c.tooSmall ? 90u : 0u);
    EXPECT_EQ(d.interval, c.interval);
    EXPECT_EQ(d.refresher, c.refresher);
    EXPECT_EQ(d.headers, c.headers);
  }
}

TEST(SessionTimerHeaders, TheSessionIsGivenUpBeforeItsIntervalEnds) {
  // The smaller margin counts: 90 / 3 = 30 is under 32, leaving 60, while 1800 / 3 = 600 is over
  // it, so 32 comes off.
  EXPECT_EQ(sip::ExpireAfter(90), 60u);     // a third early
  EXPECT_EQ(sip::ExpireAfter(1800), 1768u);  // at most 32 s early
  EXPECT_EQ(sip::RefreshAfterMs(1800), 900000u);
  // Half of 3 s is 1500 ms; halving whole seconds first would give 1000.
  EXPECT_EQ(sip::RefreshAfterMs(3), 1500u);  // not rounded to seconds
}

}  // namespace

// Session timers with sipp as the caller: the line takes a caller's
// Session-Expires (refresher=uac) and says so in its 200 (the scenarios
// check Session-Expires and Require: timer), hangs up a call whose refresh
// does not come, keeps one that is refreshed with a re-INVITE or an
// UPDATE, refreshes the session itself when the caller asks it to, and
// refuses an interval below its minimum with 422 and Min-SE. The minimum is
// lowered to a few seconds so that the tests stay short.
#include <algorithm>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "corvane/platform/message_loop.h"
#include "tests/sip/sip_line_fixture.h"
#include "tests/sip/sipp_peer.h"

namespace {

using namespace std::chrono_literals;
using corvane::testing::RunLoopUntil;
using corvane::testing::SippPeer;
using Steady = std::chrono::steady_clock;

class SessionTimer : public corvane::testing::SipLineTest {
 protected:
  SessionTimer() {
    ringInterval = 200ms;
    config.sessionMinimum = 3;
  }
  void SetUp() override {
    SipLineTest::SetUp();
    tapi->Events.IncomingCall = [this] {
      log.push_back("IncomingCall");
      tapi->LineAnswer();
    };
    tapi->Events.Connected = [this] {
      log.push_back("Connected");
      connected = Steady::now();
    };
    tapi->Events.Disconnected = [this] {
      log.push_back("Disconnected");
      disconnected = Steady::now();
      tapi->LineDrop();
    };
  }
  SippPeer::Options Peer(const char* scenario, const std::string& sessionExpires, int pauseMs = 200) {
    SippPeer::Options o;
    o.scenario = scenario;
    o.linePort = port;
    o.pauseMs = pauseMs;
    o.hdr1 = "Session-Expires: " + sessionExpires;
    o.hdr2 = "Supported: timer";
    return o;
  }
  void RunUntilEnded(SippPeer& peer) {
    ASSERT_TRUE(peer.Started());
    EXPECT_TRUE(RunLoopUntil([&] { return !peer.Running(); }, 10s)) << peer.Output();
    EXPECT_EQ(peer.ExitStatus(), 0) << peer.Output();
  }
  bool Logged(const std::string& e) const { return std::find(log.begin(), log.end(), e) != log.end(); }
  Steady::time_point connected{}, disconnected{};
};

TEST_F(SessionTimer, ACallWhoseRefreshDoesNotComeIsHungUpBeforeTheIntervalEnds) {
  // 3 s: given up a second early, as a third of it.
  SippPeer peer(Peer("caller_never_refreshes.xml", "3;refresher=uac"));
  RunUntilEnded(peer);
  EXPECT_TRUE(RunLoopUntil([&] { return Logged("Idle"); }, 2s));
  ASSERT_TRUE(Logged("Connected") && Logged("Disconnected")) << ::testing::PrintToString(log);
  const auto held = disconnected - connected;
  EXPECT_GE(held, 1900ms);
  EXPECT_LT(held, 3s);
}

TEST_F(SessionTimer, ARefreshedCallStaysUpUntilTheCallerHangsUp) {
  // A re-INVITE 1.5 s in, then 1.5 s more: past where the first interval
  // would have been given up. A BYE from the line would fail the scenario.
  SippPeer peer(Peer("caller_refreshes_session.xml", "3;refresher=uac", 1500));
  RunUntilEnded(peer);
  EXPECT_TRUE(RunLoopUntil([&] { return Logged("Idle"); }, 2s));
  ASSERT_TRUE(Logged("Disconnected")) << ::testing::PrintToString(log);
  EXPECT_GE(disconnected - connected, 2900ms);
}

// The caller asks the line to refresh: an UPDATE with Session-Expires
// half-way through each interval when the caller allows UPDATE (two of
// them, answered, before the caller hangs up), a re-INVITE with the call's
// SDP otherwise. A refresh that did not come would fail the scenario.
TEST_F(SessionTimer, TheLineRefreshesWhenItIsTheRefresher) {
  struct Case {
    const char* what;
    const char* scenario;
    std::chrono::milliseconds held;
  } cases[] = {{"by UPDATE", "caller_is_refreshed_by_update.xml", 2900ms},
               {"by re-INVITE", "caller_is_refreshed_by_reinvite.xml", 2200ms}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    SippPeer peer(Peer(c.scenario, "3;refresher=uas"));
    RunUntilEnded(peer);
    EXPECT_TRUE(RunLoopUntil([&] { return Logged("Idle"); }, 2s));
    ASSERT_TRUE(Logged("Disconnected")) << ::testing::PrintToString(log);
    EXPECT_GE(disconnected - connected, c.held);
  }
}

// A caller's UPDATE refreshes the session as a re-INVITE does: answered 200
// with Session-Expires, and the call outlives its first interval.
TEST_F(SessionTimer, AnUpdateFromTheCallerRefreshesTheSession) {
  SippPeer peer(Peer("caller_refreshes_by_update.xml", "3;refresher=uac", 1500));
  RunUntilEnded(peer);
  EXPECT_TRUE(RunLoopUntil([&] { return Logged("Idle"); }, 2s));
  ASSERT_TRUE(Logged("Disconnected")) << ::testing::PrintToString(log);
  EXPECT_GE(disconnected - connected, 2900ms);
}

TEST_F(SessionTimer, AnIntervalBelowTheMinimumIsRefusedWithMinSe) {
  SippPeer peer(Peer("caller_asks_too_short_session.xml", "2"));
  RunUntilEnded(peer);
  EXPECT_FALSE(Logged("IncomingCall")) << ::testing::PrintToString(log);
}

}  // namespace

// Session timers with sipp as the caller: the line takes a caller's
// Session-Expires (refresher=uac) and says so in its 200 (the scenarios
// check Session-Expires and Require: timer), hangs up a call whose refresh
// does not come, keeps one that is refreshed with a re-INVITE, and refuses
// an interval below its minimum with 422 and Min-SE. The minimum is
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

TEST_F(SessionTimer, AnIntervalBelowTheMinimumIsRefusedWithMinSe) {
  SippPeer peer(Peer("caller_asks_too_short_session.xml", "2"));
  RunUntilEnded(peer);
  EXPECT_FALSE(Logged("IncomingCall")) << ::testing::PrintToString(log);
}

}  // namespace

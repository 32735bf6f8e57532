// Load on one SIP line, sized for a small CI machine: sipp places 100
// calls at 10 a second, each lasting a second with its RTP echoed back;
// a host on the telephony service answers every call and hangs up after
// the caller. No call may fail, and no RTP may go missing beyond the
// packets still in flight when each call ends.
#include <set>

#include <gtest/gtest.h>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sip_line.h"
#include "corvane/platform/tapi.h"
#include "support/platform_fixture.h"
#include "tests/sip/answering_host.h"
#include "tests/sip/sipp_peer.h"

namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;
using corvane::testing::RunLoopUntil;
using corvane::testing::SippPeer;

constexpr int kCalls = 100;
// Packets a call may still have on the way back when it ends: the echo's
// round trip plus the jitter buffer's packet in hand.
constexpr std::uint64_t kInFlightPerCall = 5;

using Host = corvane::testing::AnsweringHost;

class SipLoad : public corvane::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    pf::Clock::UseRealTime();
    Host::current = &host;
  }
  void TearDown() override {
    if (app) pf::lineShutdown(app);
    Host::current = nullptr;
    PlatformTest::TearDown();
  }
  Host host;
  pf::HLINEAPP app = 0;
};

TEST_F(SipLoad, AHundredCallsAtTenASecondAllGoThrough) {
  pf::sip::SipLineConfig config;
  config.accounts[0].port = 0;
  config.accounts[0].maxCalls = 40;
  ASSERT_EQ(pf::sip::InstallSipLines(config), 0);
  pf::DWORD lines = 0;
  ASSERT_EQ(pf::lineInitialize(&app, 0, &Host::Callback, "load", &lines), 0);
  pf::HLINE line = 0;
  ASSERT_EQ(pf::lineOpen(app, 0, &line, pf::TAPI_VERSION_1_4, 0, 1, pf::LINECALLPRIVILEGE_OWNER,
                         pf::LINEMEDIAMODE_AUTOMATEDVOICE, nullptr),
            0);
  SippPeer::Options o;
  o.scenario = "caller_hangs_up.xml";
  o.linePort = pf::sip::SipLinePort(0);
  o.pauseMs = 1000;
  o.calls = kCalls;
  o.callsPerSecond = 10;
  o.extra = {"-rtp_echo"};
  SippPeer peer(o);
  ASSERT_TRUE(peer.Started());
  EXPECT_TRUE(RunLoopUntil([&] { return !peer.Running() && host.idle == kCalls; }, 40s)) << peer.Output();
  EXPECT_EQ(peer.ExitStatus(), 0) << "every call went through: " << peer.Output();
  EXPECT_EQ(host.offered, kCalls);
  EXPECT_EQ(host.answerRefused, 0);
  EXPECT_EQ(host.idle, kCalls);
  const pf::sip::SipLineTraffic t = pf::sip::SipLineTrafficOf(0);
  RecordProperty("rtp_sent", std::to_string(t.rtpSent));
  RecordProperty("rtp_received", std::to_string(t.rtpReceived));
  // A second of audio each way per call, 50 packets.
  EXPECT_GE(t.rtpSent, std::uint64_t(kCalls) * 45);
  EXPECT_GE(t.rtpReceived + kCalls * kInFlightPerCall, t.rtpSent);
  EXPECT_EQ(t.rtpIgnored, 0u);
}

}  // namespace

// A second peer: baresip on 127.0.0.1 calls a SIP line and is called by
// it, answering at once; the audio is checked both ways (baresip sends a
// 1 kHz tone, the host plays 500 Hz, and each side finds the other's).
#include <algorithm>

#include <gtest/gtest.h>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sip_line.h"
#include "tests/ctapi/ctapi_fixture.h"
#include "tests/sip/sip_line_fixture.h"
#include "tests/sip/baresip_call_fixture.h"
#include "tests/sip/baresip_peer.h"
#include "tests/sip/line_audio_probe.h"
#include "tests/sip/sipp_peer.h"

namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;
using corvane::testing::BaresipCall;
using corvane::testing::BaresipPeer;
using corvane::testing::kTheirTone;
using corvane::testing::LineAudioProbe;
using corvane::testing::RunLoopUntil;
using corvane::testing::ToneShare;

TEST_F(BaresipCall, BaresipCallsTheLine) {
  tapi->Events.IncomingCall = [this] {
    log.push_back("IncomingCall");
    tapi->LineAnswer();
  };
  BaresipPeer::Options o;
  o.toneHz = static_cast<int>(kTheirTone);
  o.dial = "sip:corvane@127.0.0.1:" + std::to_string(port);
  BaresipPeer peer(o);
  ASSERT_TRUE(peer.Started());
  EXPECT_TRUE(RunLoopUntil([&] { return Logged("Idle"); }, 8s)) << peer.Output();
  EXPECT_TRUE(RunLoopUntil([&] { return !peer.Running(); }, 8s));
  EXPECT_TRUE(Logged("IncomingCall") && Logged("Connected")) << ::testing::PrintToString(log);
  ExpectAudioBothWays(peer);
}

TEST_F(BaresipCall, TheLineCallsBaresip) {
  BaresipPeer::Options o;
  o.toneHz = static_cast<int>(kTheirTone);
  BaresipPeer peer(o);
  ASSERT_TRUE(peer.Started());
  // baresip needs a moment before it takes calls.
  pf::LONG make = 0;
  RunLoopUntil([] { return false; }, 300ms);
  make = tapi->LineMakeCall(corvane::text::FromAnsi("sip:baresip@127.0.0.1:" + std::to_string(peer.port())));
  ASSERT_GT(make, 0);
  EXPECT_TRUE(RunLoopUntil([&] { return Logged("Idle"); }, 8s)) << peer.Output();
  EXPECT_TRUE(RunLoopUntil([&] { return !peer.Running(); }, 8s));
  EXPECT_TRUE(Logged("Dialing") && Logged("Connected")) << ::testing::PrintToString(log);
  ExpectAudioBothWays(peer);
}

}  // namespace

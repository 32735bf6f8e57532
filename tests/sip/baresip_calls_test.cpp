// A second peer: baresip on 127.0.0.1 calls a SIP line and is called by
// it, answering at once; the audio is checked both ways (baresip sends a
// 1 kHz tone, the host plays 500 Hz, and each side finds the other's).
#include <algorithm>

#include <gtest/gtest.h>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sip_line.h"
#include "tests/ctapi/ctapi_fixture.h"
#include "tests/sip/sip_line_fixture.h"
#include "tests/sip/baresip_peer.h"
#include "tests/sip/line_audio_probe.h"
#include "tests/sip/sipp_peer.h"

namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;
using corvane::testing::BaresipPeer;
using corvane::testing::LineAudioProbe;
using corvane::testing::RunLoopUntil;
using corvane::testing::ToneShare;

constexpr double kTheirTone = 1000;
constexpr double kOurTone = 500;

class BaresipCall : public corvane::testing::SipLineTest {
 protected:
  void SetUp() override {
    SipLineTest::SetUp();
    tapi->Events.Connected = [this] {
      log.push_back("Connected");
      probe.Start(*tapi);
      // Hang up once a second of audio has gone both ways.
      pf::ScheduleAfter(1200ms, [this] {
        probe.Stop();
        tapi->LineDrop();
      });
    };
    tapi->Events.Disconnected = [this] {
      log.push_back("Disconnected");
      probe.Stop();
      tapi->LineDrop();
    };
  }
  void TearDown() override {
    probe.Stop();
    CTapiTest::TearDown();
  }
  bool Logged(const std::string& e) const { return std::find(log.begin(), log.end(), e) != log.end(); }

  // Each side heard the other's tone.
  void ExpectAudioBothWays(const BaresipPeer& peer) {
    for (std::size_t i = 1; i < 4; ++i) {
      SCOPED_TRACE("our block " + std::to_string(i));
      ASSERT_TRUE(probe.Full(i));
      double rms = 0;
      // A packet time of silence may slip in on a loaded machine.
      EXPECT_GT(ToneShare(probe.block(i).data(), probe.block(i).size(), kTheirTone, &rms), 0.8);
      EXPECT_GT(rms, 300);
    }
    const std::vector<std::int16_t> heard = peer.Heard();
    ASSERT_GE(heard.size(), 4000u) << peer.Output();
    // The middle of what baresip heard, away from the call's edges.
    const std::size_t from = heard.size() / 2 - 1000;
    double rms = 0;
    EXPECT_GT(ToneShare(heard.data() + from, 2000, kOurTone, &rms), 0.8);
    EXPECT_GT(rms, 300);
  }

  LineAudioProbe probe{kOurTone, 4, 2000};  // plays our tone
};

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

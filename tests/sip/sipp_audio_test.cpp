// A SIP call's audio on the line's wave devices: what the host plays goes
// out as G.711 RTP paced at 20 ms, sipp echoes it back, and the host
// records it from the line's input device; digits the host sends come back
// the same way.
#include <gtest/gtest.h>

#include "corvane/platform/message_loop.h"
#include "tests/sip/line_audio_probe.h"
#include "tests/sip/sip_line_fixture.h"
#include "tests/sip/sipp_peer.h"

namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;
using corvane::testing::LineAudioProbe;
using corvane::testing::RunLoopUntil;
using corvane::testing::SippPeer;
using corvane::testing::ToneShare;

constexpr double kToneHz = 1000;

class SipAudio : public corvane::testing::SipLineTest {
 protected:
  void SetUp() override {
    SipLineTest::SetUp();
    tapi->Events.IncomingCall = [this] { tapi->LineAnswer(); };
    tapi->Events.Disconnected = [this] {
      log.push_back("Disconnected");
      tapi->LineDrop();
    };
  }
  // Runs a call from an echoing sipp caller that lasts `pauseMs`.
  void RunEchoCall(const char* scenario, int pauseMs) {
    SippPeer::Options o;
    o.scenario = scenario;
    o.linePort = port;
    o.pauseMs = pauseMs;
    o.extra = {"-rtp_echo"};
    SippPeer peer(o);
    ASSERT_TRUE(peer.Started());
    EXPECT_TRUE(RunLoopUntil([&] { return !peer.Running() && !log.empty() && log.back() == "Idle"; }, 12s))
        << peer.Output();
    EXPECT_EQ(peer.ExitStatus(), 0) << peer.Output();
  }
};

TEST_F(SipAudio, WhatTheHostPlaysComesBackFromAnEchoingPeer) {
  LineAudioProbe probe(kToneHz, 4, 2000);  // four blocks of 250 ms
  tapi->Events.Connected = [&] { probe.Start(*tapi); };
  RunEchoCall("caller_hangs_up.xml", 1400);
  ASSERT_TRUE(probe.started());
  // The first block holds the way there and back; the later ones are the
  // tone throughout (on a loaded machine a packet time of silence may slip
  // in where the jitter buffer ran dry).
  for (std::size_t i = 1; i < 4; ++i) {
    SCOPED_TRACE("block " + std::to_string(i));
    ASSERT_TRUE(probe.Full(i));
    double rms = 0;
    EXPECT_GT(ToneShare(probe.block(i).data(), probe.block(i).size(), kToneHz, &rms), 0.8);
    EXPECT_NEAR(rms, 8000 / std::sqrt(2.0), 0.15 * 8000 / std::sqrt(2.0));
  }
}

// The host sends digits and the echo brings them back: as RFC 4733 events
// when the caller offers them, as tones in the audio when it does not.
TEST_F(SipAudio, DigitsSentComeBackFromAnEchoingPeer) {
  struct Case {
    const char* what;
    const char* scenario;
  } cases[] = {{"as events", "caller_hangs_up.xml"}, {"as tones", "caller_without_events.xml"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    std::string digits;
    int done = 0;
    tapi->Events.Connected = [&] {
      EXPECT_EQ(tapi->LineMonitorDigits(corvane::CtlTrue), 0);
      EXPECT_GT(tapi->LineGenerateDigits(u"19#*"), -1);
    };
    tapi->Events.MonitorDigit = [&](const std::u16string& d) { digits += corvane::testing::Narrow(d); };
    tapi->Events.DoneGenerateDigits = [&] { ++done; };
    RunEchoCall(c.scenario, 1300);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(digits, "19#*");
  }
}

}  // namespace

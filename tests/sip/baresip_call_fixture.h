// baresip calling a SIP line or called by it, the host's side: the call
// answered, a tone played and the line's audio recorded for a second, then
// hung up; and the check that each side heard the other's tone (baresip
// sends kTheirTone, the host kOurTone).
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/platform/message_loop.h"
#include "tests/sip/baresip_peer.h"
#include "tests/sip/line_audio_probe.h"
#include "tests/sip/sip_line_fixture.h"
#include "tests/sip/sipp_peer.h"

namespace corvane::testing {

inline constexpr double kTheirTone = 1000;
inline constexpr double kOurTone = 500;

class BaresipCall : public SipLineTest {
 protected:
  // The host's audio at `rate`, on the line's devices as they are (16 kHz
  // for a G.722 call); baresip records at the call's rate too.
  explicit BaresipCall(std::uint32_t rate = 8000) : rate_(rate), probe{kOurTone, 4, rate / 4, rate} {}
  void SetUp() override {
    SipLineTest::SetUp();
    tapi->Events.Connected = [this] {
      log.push_back("Connected");
      probe.Start(*tapi);
      // Hang up once a second of audio has gone both ways.
      platform::ScheduleAfter(std::chrono::milliseconds(1200), [this] {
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
      EXPECT_GT(ToneShare(probe.block(i).data(), probe.block(i).size(), kTheirTone, &rms, rate_), 0.8);
      EXPECT_GT(rms, 300);
    }
    const std::vector<std::int16_t> heard = peer.Heard();
    ASSERT_GE(heard.size(), 4000u) << peer.Output();
    // The middle of what baresip heard, away from the call's edges.
    const std::size_t from = heard.size() / 2 - rate_ / 8;
    double rms = 0;
    EXPECT_GT(ToneShare(heard.data() + from, rate_ / 4, kOurTone, &rms, rate_), 0.8);
    EXPECT_GT(rms, 300);
  }

  // baresip, set up as `o` says, calls the line (at `uri`) with its tone;
  // the host answers, and the call's audio is checked both ways.
  void ExpectCallFromBaresip(BaresipPeer::Options o, const std::string& uri) {
    tapi->Events.IncomingCall = [this] {
      log.push_back("IncomingCall");
      tapi->LineAnswer();
    };
    o.toneHz = static_cast<int>(kTheirTone);
    o.dial = uri;
    BaresipPeer peer(o);
    ASSERT_TRUE(peer.Started());
    EXPECT_TRUE(RunLoopUntil([&] { return Logged("Idle"); }, std::chrono::seconds(8))) << peer.Output();
    EXPECT_TRUE(RunLoopUntil([&] { return !peer.Running(); }, std::chrono::seconds(8)));
    EXPECT_TRUE(Logged("IncomingCall") && Logged("Connected")) << ::testing::PrintToString(log) << peer.Output();
    ExpectAudioBothWays(peer);
  }

  // The line calls baresip, set up as `o` says, at its address with
  // `uriParams` after it; baresip answers, and the audio is checked both
  // ways.
  void ExpectCallToBaresip(BaresipPeer::Options o, const std::string& uriParams = "") {
    o.toneHz = static_cast<int>(kTheirTone);
    BaresipPeer peer(o);
    ASSERT_TRUE(peer.Started());
    // baresip needs a moment before it takes calls.
    RunLoopUntil([] { return false; }, std::chrono::milliseconds(300));
    const std::string uri = "sip:" + o.user + "@127.0.0.1:" + std::to_string(peer.port()) + uriParams;
    ASSERT_GT(tapi->LineMakeCall(text::FromAnsi(uri)), 0);
    EXPECT_TRUE(RunLoopUntil([&] { return Logged("Idle"); }, std::chrono::seconds(8))) << peer.Output();
    EXPECT_TRUE(RunLoopUntil([&] { return !peer.Running(); }, std::chrono::seconds(8)));
    EXPECT_TRUE(Logged("Dialing") && Logged("Connected")) << ::testing::PrintToString(log) << peer.Output();
    ExpectAudioBothWays(peer);
  }

  std::uint32_t rate_;
  LineAudioProbe probe;  // plays our tone
};

}  // namespace corvane::testing

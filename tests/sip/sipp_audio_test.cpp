// A SIP call's audio on the line's wave devices: what the host plays goes
// out as G.711 RTP paced at 20 ms, sipp echoes it back, and the host
// records it from the line's input device.
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sip_line.h"
#include "corvane/platform/wave_device.h"
#include "platform/wavedev/wave_format.h"
#include "tests/ctapi/ctapi_fixture.h"
#include "tests/sip/sipp_peer.h"

namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;
using corvane::DEVICECLASS;
using corvane::testing::RunLoopUntil;
using corvane::testing::SippPeer;

constexpr double kToneHz = 1000;
constexpr int kRate = 8000;

// The share of a block's energy at `hz` (Goertzel), and its RMS.
double ToneShare(const std::int16_t* s, std::size_t n, double hz, double* rms) {
  const double w = 2 * std::numbers::pi * hz / kRate;
  double s1 = 0, s2 = 0, total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double s0 = s[i] + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
    total += double(s[i]) * s[i];
  }
  const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
  *rms = std::sqrt(total / n);
  return total > 0 ? 2 * power / (n * total) : 0;
}

class SipAudio : public corvane::testing::CTapiTest {
 protected:
  void SetUp() override {
    CTapiTest::SetUp();
    pf::Clock::UseRealTime();
    pf::sip::SipLineConfig config;
    config.accounts[0].port = 0;
    ASSERT_EQ(pf::sip::InstallSipLines(config), 0);
    ASSERT_EQ(tapi->LineOpenX(0, 0), 0);
  }
  void TearDown() override {
    if (in) {
      pf::waveInReset(in);
      for (auto& h : inHeaders) pf::waveInUnprepareHeader(in, &h, sizeof h);
      pf::waveInClose(in);
    }
    if (out) {
      pf::waveOutReset(out);
      pf::waveOutUnprepareHeader(out, &outHeader, sizeof outHeader);
      pf::waveOutClose(out);
    }
    CTapiTest::TearDown();
  }

  pf::HWAVEOUT out = 0;
  pf::HWAVEIN in = 0;
  pf::WAVEHDR outHeader{};
  std::vector<std::int16_t> tone;
  std::vector<std::vector<std::int16_t>> recorded;
  std::vector<pf::WAVEHDR> inHeaders;
};

TEST_F(SipAudio, WhatTheHostPlaysComesBackFromAnEchoingPeer) {
  const pf::WAVEFORMATEX format = pf::wavedev::MakePcmFormat(kRate, 16, 1);
  tone.resize(kRate * 2);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * kToneHz * double(i) / kRate));
  recorded.assign(4, std::vector<std::int16_t>(kRate / 4));  // four blocks of 250 ms
  inHeaders.resize(recorded.size());

  tapi->IncomingCall = [&] { tapi->LineAnswer(); };
  tapi->Disconnected = [&] {
    log.push_back("Disconnected");
    tapi->LineDrop();
  };
  tapi->Connected = [&] {
    log.push_back("Connected");
    const auto outId = static_cast<std::uint32_t>(tapi->lineGetID(DEVICECLASS::WAVEOUT));
    const auto inId = static_cast<std::uint32_t>(tapi->lineGetID(DEVICECLASS::WAVEIN));
    ASSERT_EQ(pf::waveOutOpen(&out, outId, &format, 0, 0, pf::CALLBACK_NULL), pf::MMSYSERR_NOERROR);
    outHeader.lpData = reinterpret_cast<char*>(tone.data());
    outHeader.dwBufferLength = static_cast<std::uint32_t>(tone.size() * 2);
    ASSERT_EQ(pf::waveOutPrepareHeader(out, &outHeader, sizeof outHeader), pf::MMSYSERR_NOERROR);
    ASSERT_EQ(pf::waveOutWrite(out, &outHeader, sizeof outHeader), pf::MMSYSERR_NOERROR);
    ASSERT_EQ(pf::waveInOpen(&in, inId, &format, 0, 0, pf::CALLBACK_NULL), pf::MMSYSERR_NOERROR);
    for (std::size_t i = 0; i < recorded.size(); ++i) {
      inHeaders[i].lpData = reinterpret_cast<char*>(recorded[i].data());
      inHeaders[i].dwBufferLength = static_cast<std::uint32_t>(recorded[i].size() * 2);
      ASSERT_EQ(pf::waveInPrepareHeader(in, &inHeaders[i], sizeof inHeaders[i]), pf::MMSYSERR_NOERROR);
      ASSERT_EQ(pf::waveInAddBuffer(in, &inHeaders[i], sizeof inHeaders[i]), pf::MMSYSERR_NOERROR);
    }
    ASSERT_EQ(pf::waveInStart(in), pf::MMSYSERR_NOERROR);
  };
  SippPeer::Options o;
  o.scenario = "caller_hangs_up.xml";
  o.linePort = pf::sip::SipLinePort(0);
  o.pauseMs = 1400;
  o.extra = {"-rtp_echo"};
  SippPeer peer(o);
  ASSERT_TRUE(peer.Started());
  EXPECT_TRUE(RunLoopUntil([&] { return !peer.Running() && !log.empty() && log.back() == "Idle"; }, 12s))
      << peer.Output();
  EXPECT_EQ(peer.ExitStatus(), 0) << peer.Output();
  ASSERT_NE(in, 0u);
  // The first block holds the way there and back; the later ones are the
  // tone throughout.
  for (std::size_t i = 1; i < recorded.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i));
    EXPECT_TRUE(inHeaders[i].dwFlags & pf::WHDR_DONE);
    EXPECT_EQ(inHeaders[i].dwBytesRecorded, inHeaders[i].dwBufferLength);
    double rms = 0;
    const double share = ToneShare(recorded[i].data(), recorded[i].size(), kToneHz, &rms);
    EXPECT_GT(share, 0.95);
    EXPECT_NEAR(rms, 8000 / std::sqrt(2.0), 300);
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
    tapi->IncomingCall = [&] { tapi->LineAnswer(); };
    tapi->Disconnected = [&] {
      log.push_back("Disconnected");
      tapi->LineDrop();
    };
    tapi->Connected = [&] {
      EXPECT_EQ(tapi->LineMonitorDigits(corvane::CtlTrue), 0);
      EXPECT_GT(tapi->LineGenerateDigits(u"19#*"), -1);
    };
    tapi->MonitorDigit = [&](const std::u16string& d) { digits += corvane::testing::Narrow(d); };
    tapi->DoneGenerateDigits = [&] { ++done; };
    SippPeer::Options o;
    o.scenario = c.scenario;
    o.linePort = pf::sip::SipLinePort(0);
    o.pauseMs = 1300;
    o.extra = {"-rtp_echo"};
    SippPeer peer(o);
    ASSERT_TRUE(peer.Started());
    EXPECT_TRUE(RunLoopUntil([&] { return !peer.Running() && !log.empty() && log.back() == "Idle"; }, 12s))
        << peer.Output();
    EXPECT_EQ(peer.ExitStatus(), 0) << peer.Output();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(digits, "19#*");
  }
}

}  // namespace

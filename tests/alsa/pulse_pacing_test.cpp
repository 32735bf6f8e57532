// Real time through a sound server: a PulseAudio null sink behind ALSA's
// pulse plugin plays in real time, so these tests run on the real clock
// and take about two to four seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <vector>

#include "corvane/platform/clock.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/sound_devices.h"
#include "corvane/platform/wave_device.h"
#include "platform/wavedev/wave_format.h"
#include "support/platform_fixture.h"
#include "tests/alsa/pulse_server.h"
#include "tests/alsa/sound_fixture.h"

namespace corvane::testing {
namespace {

using namespace platform;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

double Seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

class PulsePacingTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    ASSERT_TRUE(server_.Start()) << server_.Log();
    Clock::UseRealTime();
    cards_ = std::make_unique<TestSoundCards>(server_.AlsaConfig(),
                                              std::vector<alsa::DeviceHint>{{"speakers", true, false}, {"monitor", false, true}});
    ASSERT_EQ(cards_->outputs().size(), 1u) << server_.Log();
    ASSERT_EQ(cards_->inputs().size(), 1u) << server_.Log();
    WakeTheSink();
  }
  void TearDown() override {
    if (keeper_ != 0) {
      waveOutReset(keeper_);
      waveOutUnprepareHeader(keeper_, &keeperHeader_, sizeof(keeperHeader_));
      waveOutClose(keeper_);
    }
    cards_.reset();
    PlatformTest::TearDown();
  }

  // A null sink that has been idle sleeps in blocks of up to two seconds
  // and takes a new stream only when it next wakes. A stream of silence,
  // kept playing through the test, wakes it first.
  void WakeTheSink() {
    const WAVEFORMATEX f = platform::wavedev::MakePcmFormat(48000, 16, 2);
    ASSERT_EQ(waveOutOpen(&keeper_, cards_->outputs()[0], &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    keeperData_.assign(f.nAvgBytesPerSec * 10, 0);
    keeperHeader_ = {};
    keeperHeader_.lpData = reinterpret_cast<char*>(keeperData_.data());
    keeperHeader_.dwBufferLength = static_cast<std::uint32_t>(keeperData_.size());
    ASSERT_EQ(waveOutPrepareHeader(keeper_, &keeperHeader_, sizeof(keeperHeader_)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(keeper_, &keeperHeader_, sizeof(keeperHeader_)), MMSYSERR_NOERROR);
    ASSERT_TRUE(RunUntil(
        [&] {
          MMTIME t{};
          t.wType = TIME_BYTES;
          return waveOutGetPosition(keeper_, &t, sizeof(t)) == MMSYSERR_NOERROR && t.u.cb >= f.nAvgBytesPerSec / 10;
        },
        4s))
        << "the null sink never started";
  }

  PulseServer server_;
  std::unique_ptr<TestSoundCards> cards_;
  HWAVEOUT keeper_ = 0;
  WAVEHDR keeperHeader_{};
  std::vector<std::uint8_t> keeperData_;
};

// One second of audio, written at once in ten buffers: the last one is
// done after about a second, and the position moves at the format's byte
// rate on the way (each within 10 %).
TEST_F(PulsePacingTest, OneSecondOfAudioTakesOneSecondAndThePositionFollowsTheCard) {
  const WAVEFORMATEX f = platform::wavedev::MakePcmFormat(44100, 16, 2);
  HWAVEOUT h = 0;
  ASSERT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  std::vector<std::uint8_t> data(f.nAvgBytesPerSec, 0);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<WAVEHDR> headers(10);
  const std::uint32_t part = f.nAvgBytesPerSec / 10;
  const Steady::time_point start = Steady::now();
  for (std::size_t i = 0; i < headers.size(); ++i) {
    headers[i] = {};
    headers[i].lpData = reinterpret_cast<char*>(data.data() + i * part);
    headers[i].dwBufferLength = part;
    ASSERT_EQ(waveOutPrepareHeader(h, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  struct Sample {
    double at;
    std::uint32_t bytes;
  };
  std::vector<Sample> samples;
  const bool done = RunUntil(
      [&] {
        MMTIME t{};
        t.wType = TIME_BYTES;
        if (waveOutGetPosition(h, &t, sizeof(t)) == MMSYSERR_NOERROR)
          samples.push_back({Seconds(Steady::now() - start), t.u.cb});
        return (headers.back().dwFlags & WHDR_DONE) != 0;
      },
      3s);
  const double took = Seconds(Steady::now() - start);
  ASSERT_TRUE(done);
  EXPECT_GE(took, 0.9);
  EXPECT_LE(took, 1.1);
  // The position between 0.2 s and 0.8 s of playing.
  const Sample* from = nullptr;
  const Sample* to = nullptr;
  for (const Sample& s : samples) {
    if (!from && s.bytes >= f.nAvgBytesPerSec / 5) from = &s;
    if (s.bytes <= f.nAvgBytesPerSec * 4 / 5) to = &s;
  }
  ASSERT_TRUE(from && to && to->at > from->at + 0.3);
  const double rate = (to->bytes - from->bytes) / (to->at - from->at);
  EXPECT_NEAR(rate / f.nAvgBytesPerSec, 1.0, 0.1) << rate << " bytes per second";
  std::printf("one second of audio took %.3f s; the position moved at %.4f of the byte rate\n", took,
              rate / f.nAvgBytesPerSec);
  for (WAVEHDR& hdr : headers) EXPECT_EQ(waveOutUnprepareHeader(h, &hdr, sizeof(hdr)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  SoundDeviceStatus status;
  ASSERT_EQ(GetSoundDeviceStatus(true, cards_->outputs()[0], &status), MMSYSERR_NOERROR);
  EXPECT_FALSE(status.failed);
}

// Half a second of buffers from the sink's monitor fills in half a second:
// capture runs on the card's clock too.
TEST_F(PulsePacingTest, RecordingFillsBuffersAtTheCardsPace) {
  const WAVEFORMATEX f = platform::wavedev::MakePcmFormat(8000, 16, 1);
  HWAVEIN h = 0;
  ASSERT_EQ(waveInOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  std::deque<std::vector<std::uint8_t>> memory;
  std::vector<WAVEHDR> headers(5);
  for (WAVEHDR& hdr : headers) {
    memory.emplace_back(f.nAvgBytesPerSec / 10, 0xEE);
    hdr = {};
    hdr.lpData = reinterpret_cast<char*>(memory.back().data());
    hdr.dwBufferLength = f.nAvgBytesPerSec / 10;
    ASSERT_EQ(waveInPrepareHeader(h, &hdr, sizeof(hdr)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(h, &hdr, sizeof(hdr)), MMSYSERR_NOERROR);
  }
  const Steady::time_point start = Steady::now();
  ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
  ASSERT_TRUE(RunUntil([&] { return (headers.back().dwFlags & WHDR_DONE) != 0; }, 3s));
  const double took = Seconds(Steady::now() - start);
  std::printf("half a second of recording took %.3f s\n", took);
  EXPECT_GE(took, 0.45);
  EXPECT_LE(took, 0.6);
  for (WAVEHDR& hdr : headers) EXPECT_EQ(hdr.dwBytesRecorded, hdr.dwBufferLength);
  EXPECT_EQ(waveInReset(h), MMSYSERR_NOERROR);
  for (WAVEHDR& hdr : headers) EXPECT_EQ(waveInUnprepareHeader(h, &hdr, sizeof(hdr)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
}

// A pause stops the card where it is: while paused the position holds
// (within a period) and nothing completes; after the restart the rest
// plays, and the whole takes the audio's second plus the pause.
TEST_F(PulsePacingTest, APauseHoldsThePositionAtTheCard) {
  const WAVEFORMATEX f = platform::wavedev::MakePcmFormat(48000, 16, 2);
  HWAVEOUT h = 0;
  ASSERT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  std::vector<std::uint8_t> data(f.nAvgBytesPerSec, 0);
  WAVEHDR hdr{};
  hdr.lpData = reinterpret_cast<char*>(data.data());
  hdr.dwBufferLength = static_cast<std::uint32_t>(data.size());
  auto position = [&] {
    MMTIME t{};
    t.wType = TIME_BYTES;
    EXPECT_EQ(waveOutGetPosition(h, &t, sizeof(t)), MMSYSERR_NOERROR);
    return t.u.cb;
  };
  const Steady::time_point start = Steady::now();
  ASSERT_EQ(waveOutPrepareHeader(h, &hdr, sizeof(hdr)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(h, &hdr, sizeof(hdr)), MMSYSERR_NOERROR);
  ASSERT_TRUE(RunUntil([&] { return position() >= f.nAvgBytesPerSec * 3 / 10; }, 2s));
  ASSERT_EQ(waveOutPause(h), MMSYSERR_NOERROR);
  RunFor(50ms);  // what was on its way settles
  const std::uint32_t held = position();
  RunFor(400ms);
  const std::uint32_t after = position();
  EXPECT_LE(after - held, f.nAvgBytesPerSec / 50) << "the position moved while paused";
  EXPECT_EQ(hdr.dwFlags & WHDR_DONE, 0u);
  ASSERT_EQ(waveOutRestart(h), MMSYSERR_NOERROR);
  ASSERT_TRUE(RunUntil([&] { return (hdr.dwFlags & WHDR_DONE) != 0; }, 3s));
  const double took = Seconds(Steady::now() - start);
  std::printf("one second with a 0.45 s pause took %.3f s\n", took);
  EXPECT_NEAR(took, 1.45, 0.15);
  EXPECT_EQ(waveOutUnprepareHeader(h, &hdr, sizeof(hdr)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

// The sound server goes away in the middle of a playback: the stream
// notices within a few periods, hands back what was queued, and refuses
// further buffers with the no-driver code; the device reports the error.
TEST_F(PulsePacingTest, AServerThatGoesAwayMidPlaybackFailsTheStream) {
  const WAVEFORMATEX f = platform::wavedev::MakePcmFormat(44100, 16, 2);
  HWAVEOUT h = 0;
  ASSERT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  std::vector<std::uint8_t> data(f.nAvgBytesPerSec, 0);
  WAVEHDR hdr{};
  hdr.lpData = reinterpret_cast<char*>(data.data());
  hdr.dwBufferLength = static_cast<std::uint32_t>(data.size());
  ASSERT_EQ(waveOutPrepareHeader(h, &hdr, sizeof(hdr)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(h, &hdr, sizeof(hdr)), MMSYSERR_NOERROR);
  ASSERT_TRUE(RunUntil(
      [&] {
        MMTIME t{};
        t.wType = TIME_BYTES;
        return waveOutGetPosition(h, &t, sizeof(t)) == MMSYSERR_NOERROR && t.u.cb >= f.nAvgBytesPerSec / 5;
      },
      2s));
  server_.Kill();
  ASSERT_TRUE(RunUntil([&] { return (hdr.dwFlags & WHDR_DONE) != 0; }, 2s));
  SoundDeviceStatus status;
  ASSERT_EQ(GetSoundDeviceStatus(true, cards_->outputs()[0], &status), MMSYSERR_NOERROR);
  EXPECT_TRUE(status.failed);
  EXPECT_LT(status.lastError, 0);
  EXPECT_EQ(waveOutWrite(h, &hdr, sizeof(hdr)), MMSYSERR_NODRIVER);
  EXPECT_EQ(waveOutUnprepareHeader(h, &hdr, sizeof(hdr)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

}  // namespace
}  // namespace corvane::testing

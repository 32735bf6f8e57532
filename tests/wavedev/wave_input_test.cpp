/*
 * Drives wave input from a simulated source through opening, queueing, starting, stopping,
 * resetting and closing. A test opens the device on a chosen source, queues prepared buffers and
 * starts it; RunFor then moves the virtual clock on, and the fixture's window logs each
 * notification with its arrival time. Results are read from two places, the log and the buffers'
 * own headers and bytes. Times and byte counts are exact because they follow from the format's
 * data rate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "corvane/platform/sim_audio.h"
#include "corvane/testing/faults.h"
#include "tests/wavedev/wave_fixture.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

using namespace platform;

constexpr std::uint32_t H = sizeof(WAVEHDR);

// Input device 0 in 8 kHz 16-bit mono: an 800-byte buffer fills in 50 ms.
class WaveInputTest : public WaveTest {
 protected:
  // The source is configured before the device is opened on it. A failed assertion here leaves
  // only this helper, not the test that called it.
  void Open(const sim::SimAudioSource& source, const WAVEFORMATEX& format) {
    sim::SimAudioConfig config;
    config.defaultInput = source;
    sim::ConfigureSimAudio(config);
    ASSERT_EQ(waveInOpen(&hwi_, 0, &format, callback(), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  }
  // Reset comes first because close answers WAVERR_STILLPLAYING while buffers are queued. The
  // results go unchecked: some tests have already closed the handle, and both calls then fail.
  void TearDown() override {
    waveInReset(hwi_);
    waveInClose(hwi_);
    WaveTest::TearDown();
  }
  void Queue(Buffer& b) {
    ASSERT_EQ(waveInPrepareHeader(hwi_, &b.header, H), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(hwi_, &b.header, H), MMSYSERR_NOERROR);
  }
  // Keeps its old value after a close, which lets a test check that a closed handle is refused.
  HWAVEIN hwi_ = 0;
};

// Joins two little-endian bytes, with i counting samples, not bytes. The cast restores the sign:
// bytes 0x00 0xC0 give 0xC000, which becomes -16384.
std::int16_t Sample16(const Buffer& b, std::size_t i) {
  return static_cast<std::int16_t>(b.bytes[2 * i] | (b.bytes[2 * i + 1] << 8));
}

TEST_F(WaveInputTest, BuffersFillInTheOrderAddedOnceStarted) {
  Open(sim::SimAudioSource::Tone(1000, 0.5), PcmFormat(8000, 16, 1));
  Buffer &a = NewBuffer(800, 0xEE), &b = NewBuffer(800, 0xEE), &c = NewBuffer(800, 0xEE);
  Queue(a);
  Queue(b);
  Queue(c);
  RunFor(500ms);
  EXPECT_TRUE(Received(MM_WIM_DATA).empty());  // not started yet
  ASSERT_EQ(waveInStart(hwi_), MMSYSERR_NOERROR);
  // Enough for two buffers of 50 ms and 20 ms of the third, so exactly two come back, at 500 + 50
  // and 500 + 100 ms.
  RunFor(120ms);
  auto data = Received(MM_WIM_DATA);
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0].lParam, a.address());
  EXPECT_EQ(data[1].lParam, b.address());
  EXPECT_EQ(data[0].wParam, hwi_);
  EXPECT_EQ(data[0].atMs, 550);
  EXPECT_EQ(data[1].atMs, 600);
  EXPECT_EQ(a.header.dwBytesRecorded, 800u);
  EXPECT_EQ(a.header.dwFlags, WHDR_DONE | WHDR_PREPARED);
  // The tone continues from one buffer into the next: 1 kHz at 8 kHz is a
  // period of 8 samples, amplitude half of full scale.
  EXPECT_EQ(Sample16(a, 0), 0);
  // Sample 2 is a quarter period, the positive peak of 0.5 * 32768 = 16384, and sample 6 is the
  // negative one. A buffer holds 400 samples, 50 whole periods, so an unbroken tone has the same
  // phase at the same index of the next buffer.
  EXPECT_EQ(Sample16(a, 2), 16384);
  EXPECT_EQ(Sample16(b, 2), 16384);
  EXPECT_EQ(Sample16(b, 6), -16384);
}

TEST_F(WaveInputTest, StopHandsBackThePartlyFilledBufferAndKeepsTheEmptyOnes) {
  Open(sim::SimAudioSource::Noise(0.9), PcmFormat(8000, 16, 1));
  Buffer &a = NewBuffer(800), &b = NewBuffer(800);
  Queue(a);
  Queue(b);
  waveInStart(hwi_);
  RunFor(20ms);
  ASSERT_EQ(waveInStop(hwi_), MMSYSERR_NOERROR);
  // Delivers the notification from the stop without moving the clock on.
  ProcessPendingMessages();
  auto data = Received(MM_WIM_DATA);
  ASSERT_EQ(data.size(), 1u);
  // 20 ms at 16 bytes per millisecond.
  EXPECT_EQ(a.header.dwBytesRecorded, 320u);
  EXPECT_TRUE(b.header.dwFlags & WHDR_INQUEUE);
  RunFor(1s);
  EXPECT_EQ(Received(MM_WIM_DATA).size(), 1u);
  // Started again, the next buffer fills from then on.
  waveInStart(hwi_);
  RunFor(60ms);
  ASSERT_EQ(Received(MM_WIM_DATA).size(), 2u);
  // Restarted at 20 + 1000 ms, the buffer needs its full 50 ms: the time spent stopped adds no
  // data to it.
  EXPECT_EQ(Received(MM_WIM_DATA)[1].atMs, 1070);
  EXPECT_EQ(b.header.dwBytesRecorded, 800u);
}

TEST_F(WaveInputTest, ResetReturnsEveryQueuedBufferMarkedDoneAndCloseFollowsLast) {
  Open(sim::SimAudioSource::Silence(), PcmFormat(8000, 16, 1));
  Buffer &a = NewBuffer(800), &b = NewBuffer(800), &c = NewBuffer(800);
  Queue(a);
  Queue(b);
  Queue(c);
  waveInStart(hwi_);
  RunFor(70ms);
  // At 70 ms the first buffer is back, the second holds 20 ms (320 bytes) and the third is empty;
  // the two still queued make close refuse.
  EXPECT_EQ(waveInClose(hwi_), WAVERR_STILLPLAYING);
  ASSERT_EQ(waveInReset(hwi_), MMSYSERR_NOERROR);
  // The flags are read before any messages are processed, so the reset itself must have marked the
  // headers, and they can be unprepared at once.
  for (Buffer* x : {&a, &b, &c}) {
    EXPECT_EQ(x->header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    EXPECT_EQ(waveInUnprepareHeader(hwi_, &x->header, H), MMSYSERR_NOERROR);
  }
  EXPECT_EQ(b.header.dwBytesRecorded, 320u);
  EXPECT_EQ(c.header.dwBytesRecorded, 0u);
  ASSERT_EQ(waveInClose(hwi_), MMSYSERR_NOERROR);
  ProcessPendingMessages();
  EXPECT_EQ(Messages(),
            (std::vector<MessageId>{MM_WIM_OPEN, MM_WIM_DATA, MM_WIM_DATA, MM_WIM_DATA, MM_WIM_CLOSE}));
  auto data = Received(MM_WIM_DATA);
  EXPECT_EQ(data[1].lParam, b.address());
  EXPECT_EQ(data[2].lParam, c.address());
  EXPECT_EQ(waveInStart(hwi_), MMSYSERR_INVALHANDLE);
}

// A stereo 16-bit frame is 4 bytes. 803 bytes hold 200 frames, leaving 3 bytes untouched; a 3-byte
// buffer holds none, and comes back with nothing recorded instead of blocking the queue.
TEST_F(WaveInputTest, ABufferIsFilledInWholeSampleFramesOnly) {
  Open(sim::SimAudioSource::Tone(1000, 0.5), PcmFormat(8000, 16, 2));
  Buffer &odd = NewBuffer(803, 0xEE), &tiny = NewBuffer(3, 0xEE);
  Queue(odd);
  Queue(tiny);
  waveInStart(hwi_);
  RunFor(100ms);
  auto data = Received(MM_WIM_DATA);
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0].atMs, 25);  // 200 frames of 4 bytes
  EXPECT_EQ(odd.header.dwBytesRecorded, 800u);
  EXPECT_EQ(odd.bytes[800], 0xEE);
  EXPECT_EQ(tiny.header.dwBytesRecorded, 0u);
  EXPECT_EQ(tiny.bytes, std::vector<std::uint8_t>(3, 0xEE));
}

TEST_F(WaveInputTest, HeaderMisuseGetsTheStandardCodes) {
  Open(sim::SimAudioSource::Silence(), PcmFormat(8000, 16, 1));
  Buffer &a = NewBuffer(800);
  EXPECT_EQ(waveInAddBuffer(hwi_, &a.header, H), WAVERR_UNPREPARED);
  // Unprepare accepts a header that was never prepared.
  EXPECT_EQ(waveInUnprepareHeader(hwi_, &a.header, H), MMSYSERR_NOERROR);
  Queue(a);
  EXPECT_EQ(waveInAddBuffer(hwi_, &a.header, H), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveInUnprepareHeader(hwi_, &a.header, H), WAVERR_STILLPLAYING);
  // The header is still queued here, yet the short size decides the answer, so the size is checked
  // before the queue state.
  EXPECT_EQ(waveInAddBuffer(hwi_, &a.header, 8), MMSYSERR_INVALPARAM);
  const HWAVEIN bogus = hwi_ + 999;
  EXPECT_EQ(waveInPrepareHeader(bogus, &a.header, H), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveInAddBuffer(bogus, &a.header, H), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveInStop(bogus), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveInReset(bogus), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveInClose(bogus), MMSYSERR_INVALHANDLE);
  HWAVEIN h = 0;
  EXPECT_EQ(waveInOpen(&h, 0, nullptr, 0, 0, 0), MMSYSERR_INVALPARAM);
  WAVEFORMATEX f = PcmFormat(8000, 16, 1);
  // Ids run from 0 to the count less one, so the count itself is the first bad id.
  EXPECT_EQ(waveInOpen(&h, waveInGetNumDevs(), &f, 0, 0, 0), MMSYSERR_BADDEVICEID);
  WAVEFORMATEX odd = PcmFormat(8000, 16, 1);
  odd.nAvgBytesPerSec = 0;
  EXPECT_EQ(waveInOpen(&h, 0, &odd, 0, 0, 0), WAVERR_BADFORMAT);
}

TEST_F(WaveInputTest, AWavFileSourcePlaysOnceThenGivesSilenceOrLoops) {
  const std::string path = TempPath("wavedev_source.wav");
  std::vector<std::uint8_t> pcm;
  // The samples run from 1 to 100, none of them zero, so silence can't be mistaken for file data.
  // The 400-byte buffer takes 200 samples: the file once, then 100 more that are either zeros or
  // the file again.
  for (int i = 0; i < 100; ++i) {
    pcm.push_back(static_cast<std::uint8_t>(i + 1));
    pcm.push_back(0);
  }
  WriteWavFile(path, PcmFormat(8000, 16, 1), pcm);
  for (bool loop : {false, true}) {
    SCOPED_TRACE(loop);
    Open(sim::SimAudioSource::WavFile(path, loop), PcmFormat(8000, 16, 1));
    Buffer &a = NewBuffer(400);
    Queue(a);
    waveInStart(hwi_);
    RunFor(30ms);
    ASSERT_EQ(a.header.dwBytesRecorded, 400u);
    EXPECT_EQ(Sample16(a, 0), 1);
    EXPECT_EQ(Sample16(a, 99), 100);
    EXPECT_EQ(Sample16(a, 100), loop ? 1 : 0);
    EXPECT_EQ(Sample16(a, 199), loop ? 100 : 0);
    waveInReset(hwi_);
    // The next pass overwrites hwi_, so this handle must be closed here; TearDown sees only the
    // last one.
    ASSERT_EQ(waveInClose(hwi_), MMSYSERR_NOERROR);
  }
}

TEST_F(WaveInputTest, EveryCallAnswersAnInjectedFault) {
  Open(sim::SimAudioSource::Silence(), PcmFormat(8000, 16, 1));
  Buffer &a = NewBuffer(800);
  WAVEFORMATEX f = PcmFormat(8000, 16, 1);
  const std::vector<std::pair<const char*, std::function<MMRESULT()>>> calls = {
      {"waveInOpen", [&] { HWAVEIN h; return waveInOpen(&h, 0, &f, 0, 0, 0); }},
      {"waveInPrepareHeader", [&] { return waveInPrepareHeader(hwi_, &a.header, H); }},
      {"waveInUnprepareHeader", [&] { return waveInUnprepareHeader(hwi_, &a.header, H); }},
      {"waveInAddBuffer", [&] { return waveInAddBuffer(hwi_, &a.header, H); }},
      {"waveInStart", [&] { return waveInStart(hwi_); }},
      {"waveInStop", [&] { return waveInStop(hwi_); }},
      {"waveInReset", [&] { return waveInReset(hwi_); }},
      {"waveInClose", [&] { return waveInClose(hwi_); }},
      {"waveInGetNumDevs", [&] { return waveInGetNumDevs(); }},
      {"waveInGetDevCapsA", [&] { WAVEINCAPSA c; return waveInGetDevCapsA(0, &c, sizeof(c)); }},
      {"waveInGetErrorTextA", [&] { char s[8]; return waveInGetErrorTextA(0, s, 8); }},
  };
  // Each name must match the function its entry calls. The injected code wins over the call's own
  // checks: adding the unprepared buffer gives 55, not WAVERR_UNPREPARED.
  for (const auto& [name, call] : calls) {
    faults::FailOnce(name, 55);
    EXPECT_EQ(call(), 55u) << name;
  }
  // A faulted call has no effect: the prepare left the flags at zero, and the faulted close left
  // the device open for this one to succeed.
  EXPECT_EQ(a.header.dwFlags, 0u);
  EXPECT_EQ(waveInClose(hwi_), MMSYSERR_NOERROR);
}

}  // namespace
}  // namespace corvane::testing

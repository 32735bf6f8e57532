/*
 * Checks the waveOut playback calls against a simulated sound device, in simulated time. The
 * fixture opens one device; a test queues buffers on it or on a second handle, moves time on with
 * RunFor, and then compares the logged notifications, the header flags and the play position.
 * Expected times follow from buffer sizes: in the fixture's format 8 bytes last 1 ms, counted from
 * the start of the test. Notifications arrive as window messages, so a test has to run the message
 * loop, through RunFor or ProcessPendingMessages, before it reads the log.
 */
#include <gtest/gtest.h>

#include <functional>

#include "corvane/platform/sim_audio.h"
#include "corvane/testing/faults.h"
#include "tests/wavedev/wave_fixture.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

using namespace platform;

// Passed as the header size; waveOutPrepareHeader refuses even one byte less with
// MMSYSERR_INVALPARAM.
constexpr std::uint32_t H = sizeof(WAVEHDR);

// Output device 0 in 8 kHz 8-bit mono: 8000 bytes a second, so an 800-byte
// buffer plays for 100 ms.
class WaveOutputTest : public WaveTest {
 protected:
  // The open itself notifies the window, so the log of each test that runs the loop begins with
  // one MM_WOM_OPEN.
  void SetUp() override {
    WaveTest::SetUp();
    format_ = PcmFormat(8000, 8, 1);
    ASSERT_EQ(waveOutOpen(&hwo_, 0, &format_, callback(), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  }
  // Reset has to come before close, because close answers WAVERR_STILLPLAYING while buffers are
  // queued. The results are not checked: some tests have closed hwo_ already, and then the calls
  // just answer MMSYSERR_INVALHANDLE.
  void TearDown() override {
    waveOutReset(hwo_);
    waveOutClose(hwo_);
    WaveTest::TearDown();
  }
  // The header must not be in the queue already. A failed ASSERT leaves only this helper, and the
  // calling test goes on.
  void Queue(Buffer& b) {
    ASSERT_EQ(waveOutPrepareHeader(hwo_, &b.header, H), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(hwo_, &b.header, H), MMSYSERR_NOERROR);
  }
  // The device may answer in another unit than the one asked for, so wType is checked before cb is
  // trusted as bytes. The checks are EXPECTs because ASSERT needs a function returning void.
  std::uint32_t PositionBytes() {
    MMTIME t{};
    t.wType = TIME_BYTES;
    EXPECT_EQ(waveOutGetPosition(hwo_, &t, sizeof(t)), MMSYSERR_NOERROR);
    EXPECT_EQ(t.wType, TIME_BYTES);
    return t.u.cb;
  }
  WAVEFORMATEX format_{};
  HWAVEOUT hwo_ = 0;
};

// The buffers last 100, 50 and 100 ms and play without gaps, so they end at 100, 150 and 250 ms.
// The first run stops 1 ms short of the first end to show that nothing is reported early.
TEST_F(WaveOutputTest, BuffersCompleteInWriteOrderAtTheByteRate) {
  Buffer &a = NewBuffer(800), &b = NewBuffer(400), &c = NewBuffer(800);
  Queue(a);
  Queue(b);
  Queue(c);
  EXPECT_TRUE(a.header.dwFlags & WHDR_INQUEUE);
  RunFor(99ms);
  EXPECT_TRUE(Received(MM_WOM_DONE).empty());
  RunFor(300ms);
  auto done = Received(MM_WOM_DONE);
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(done[0].lParam, a.address());
  EXPECT_EQ(done[1].lParam, b.address());
  EXPECT_EQ(done[2].lParam, c.address());
  EXPECT_EQ(done[0].atMs, 100);
  EXPECT_EQ(done[1].atMs, 150);
  EXPECT_EQ(done[2].atMs, 250);
  for (const auto& n : done) EXPECT_EQ(n.wParam, hwo_);
  // Compared whole, not masked: WHDR_INQUEUE must be gone, while WHDR_PREPARED stays until the
  // client unprepares the header.
  EXPECT_EQ(a.header.dwFlags, WHDR_DONE | WHDR_PREPARED);
  EXPECT_EQ(Messages().front(), MM_WOM_OPEN);
  // 800 + 400 + 800 bytes. The position stops with the data, although the clock has run on to 399
  // ms.
  EXPECT_EQ(PositionBytes(), 2000u);
}

// The way a playing client drives the device: three buffers circulate;
// at each MM_WOM_DONE the one that came back is unprepared, refilled,
// unprepared again (nothing to do), prepared and written, until the data
// ends; then it waits for the last three and closes.
std::vector<Buffer*> g_cycle;
// Index in g_cycle of the buffer due back next; it steps 0, 1, 2, 0 with every MM_WOM_DONE.
std::size_t g_cycleNext = 0;
// Bytes not yet handed to the device.
std::uint32_t g_cycleLeft = 0;
// Counts the notifications that arrive once no data is left; the third means that the device holds
// no buffer any more.
int g_cycleDrained = 0;
HWAVEOUT g_cycleDevice = 0;
// Results in call order, compared in one go at the end of the test.
std::vector<MMRESULT> g_cycleResults;

// Logs in the same list as the fixture's window, so Received() finds these notifications too. The
// buffer is chosen by g_cycleNext and not by lParam, since the three priming messages carry no
// header address.
std::int32_t CyclingClientProc(WindowHandle, MessageId msg, WParam wParam, LParam lParam) {
  if (msg != MM_WOM_DONE && msg != MM_WOM_CLOSE) return 0;
  // The clock counts microseconds and the log keeps milliseconds.
  NotificationLog().push_back({msg, wParam, lParam, Clock::Now().count() / 1000});
  if (msg == MM_WOM_CLOSE) return 0;
  Buffer& b = *g_cycle[g_cycleNext];
  g_cycleNext = (g_cycleNext + 1) % 3;
  if (lParam != 0) {
    EXPECT_EQ(lParam, b.address());  // buffers come back in write order
  }
  if (g_cycleLeft == 0) {
    // Only at the third drained notification are all three headers out of the queue; unpreparing
    // or closing sooner would give WAVERR_STILLPLAYING.
    if (++g_cycleDrained == 3) {
      for (Buffer* x : g_cycle) g_cycleResults.push_back(waveOutUnprepareHeader(g_cycleDevice, &x->header, H));
      g_cycleResults.push_back(waveOutClose(g_cycleDevice));
    }
    return 0;
  }
  g_cycleResults.push_back(waveOutUnprepareHeader(g_cycleDevice, &b.header, H));
  // The last part may be shorter than the buffer: with 500 bytes left and room for 800, the length
  // becomes 500 and g_cycleLeft drops to 0.
  b.header.dwBufferLength = std::min<std::uint32_t>(g_cycleLeft, static_cast<std::uint32_t>(b.bytes.size()));
  g_cycleLeft -= b.header.dwBufferLength;
  g_cycleResults.push_back(waveOutUnprepareHeader(g_cycleDevice, &b.header, H));
  g_cycleResults.push_back(waveOutPrepareHeader(g_cycleDevice, &b.header, H));
  g_cycleResults.push_back(waveOutWrite(g_cycleDevice, &b.header, H));
  return 0;
}

// 4000 bytes make five writes of 800. The three priming messages cause the first three writes and
// the first two completions the other two; the last three completions drain the cycle and close
// the device.
TEST_F(WaveOutputTest, AClientCirculatingThreeBuffersPlaysToTheEndAndCloses) {
  const WindowHandle client = CreateWindow({.procedure = CyclingClientProc});
  g_cycle = {&NewBuffer(800), &NewBuffer(800), &NewBuffer(800)};
  // The window procedure keeps its state in globals, so they are set afresh before any message can
  // reach it.
  g_cycleNext = 0;
  g_cycleLeft = 4000;  // five full buffers
  g_cycleDrained = 0;
  g_cycleResults.clear();
  ASSERT_EQ(waveOutOpen(&g_cycleDevice, 0, &format_, static_cast<std::uintptr_t>(client), 0,
                        CALLBACK_WINDOW | WAVE_MAPPED),
            MMSYSERR_NOERROR);
  for (Buffer* b : g_cycle) ASSERT_EQ(waveOutPrepareHeader(g_cycleDevice, &b->header, H), MMSYSERR_NOERROR);
  // The client primes the cycle with three notifications of its own.
  for (int i = 0; i < 3; ++i) PostMessage(client, MM_WOM_DONE, 0, 0);
  RunFor(2s);
  auto done = Received(MM_WOM_DONE);
  ASSERT_EQ(done.size(), 3u + 5u);
  // Two buffers are still queued whenever one is refilled, so the sound has no gaps and 4000 bytes
  // end at 500 ms.
  EXPECT_EQ(done.back().atMs, 500);
  ASSERT_EQ(Received(MM_WOM_CLOSE).size(), 1u);
  EXPECT_EQ(Received(MM_WOM_CLOSE)[0].wParam, g_cycleDevice);
  // Five refills log four results each (unprepare, unprepare, prepare, write); the end adds three
  // unprepares and one close, 24 in all.
  EXPECT_EQ(g_cycleResults, std::vector<MMRESULT>(5 * 4 + 4, MMSYSERR_NOERROR));
}

// The first buffer ends at 100 ms and the device idles until the write at 500 ms, so the second
// ends at 600 ms. Idle time adds nothing to the position: 1600 bytes is just the two buffers.
TEST_F(WaveOutputTest, ABufferWrittenAfterTheQueueRanDryStartsWhenWritten) {
  Buffer &a = NewBuffer(800), &b = NewBuffer(800);
  Queue(a);
  RunFor(500ms);
  Queue(b);
  RunFor(500ms);
  auto done = Received(MM_WOM_DONE);
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[1].atMs, 600);
  EXPECT_EQ(PositionBytes(), 1600u);
}

TEST_F(WaveOutputTest, ResetHandsBackEveryQueuedBufferInOrderAndZeroesThePosition) {
  Buffer &a = NewBuffer(800), &b = NewBuffer(800), &c = NewBuffer(800);
  Queue(a);
  Queue(b);
  Queue(c);
  // At 150 ms the first buffer is done and half of the second has played: 800 + 400 = 1200 bytes.
  RunFor(150ms);
  ASSERT_EQ(Received(MM_WOM_DONE).size(), 1u);
  EXPECT_EQ(PositionBytes(), 1200u);
  ASSERT_EQ(waveOutReset(hwo_), MMSYSERR_NOERROR);
  EXPECT_EQ(PositionBytes(), 0u);
  // Reset marks the buffers done at once, but their messages still wait in the queue. Handling
  // them moves no time, hence the 150 ms stamps below.
  ProcessPendingMessages();
  auto done = Received(MM_WOM_DONE);
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(done[1].lParam, b.address());
  EXPECT_EQ(done[2].lParam, c.address());
  EXPECT_EQ(done[2].atMs, 150);
  EXPECT_EQ(c.header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  // The ends first planned for 200 and 300 ms must not fire after the reset and report a buffer
  // twice.
  RunFor(1s);
  EXPECT_EQ(Received(MM_WOM_DONE).size(), 3u);
}

// The pause falls at 50 ms with 400 bytes played. After 2 s and 1 s more, the restart comes at
// 3050 ms; the remaining 50 ms end at 3100 and the second buffer at 3200.
TEST_F(WaveOutputTest, PauseHoldsTheQueueAndThePositionUntilRestart) {
  Buffer &a = NewBuffer(800), &b = NewBuffer(800);
  Queue(a);
  Queue(b);
  RunFor(50ms);
  ASSERT_EQ(waveOutPause(hwo_), MMSYSERR_NOERROR);
  EXPECT_EQ(PositionBytes(), 400u);
  RunFor(2s);
  EXPECT_TRUE(Received(MM_WOM_DONE).empty());
  EXPECT_EQ(PositionBytes(), 400u);
  // Writing while paused queues without playing.
  Buffer &c = NewBuffer(0);
  // Even an empty buffer waits its turn: it comes back after the second one, at the same 3200 ms,
  // and not at the moment of writing.
  Queue(c);
  RunFor(1s);
  EXPECT_TRUE(Received(MM_WOM_DONE).empty());
  ASSERT_EQ(waveOutRestart(hwo_), MMSYSERR_NOERROR);
  RunFor(1s);
  auto done = Received(MM_WOM_DONE);
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(done[0].atMs, 3100);  // the 50 ms left of the first buffer
  EXPECT_EQ(done[1].atMs, 3200);
  EXPECT_EQ(done[2].lParam, c.address());
  EXPECT_EQ(done[2].atMs, 3200);
}

// Reset empties the queue but does not lift the pause. The buffer written afterwards stays silent
// for a whole second and completes only after waveOutRestart.
TEST_F(WaveOutputTest, ResetWhilePausedHandsBuffersBackAndStaysPaused) {
  Buffer &a = NewBuffer(800), &b = NewBuffer(800);
  Queue(a);
  ASSERT_EQ(waveOutPause(hwo_), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutReset(hwo_), MMSYSERR_NOERROR);
  ProcessPendingMessages();
  ASSERT_EQ(Received(MM_WOM_DONE).size(), 1u);
  Queue(b);
  RunFor(1s);
  EXPECT_EQ(Received(MM_WOM_DONE).size(), 1u);
  waveOutRestart(hwo_);
  RunFor(1s);
  EXPECT_EQ(Received(MM_WOM_DONE).size(), 2u);
}

// A refused close leaves the device working: the buffer still plays out, and the later close
// succeeds.
TEST_F(WaveOutputTest, CloseIsRefusedWhileBuffersAreQueuedThenPostsTheCloseNotification) {
  Buffer &a = NewBuffer(800);
  Queue(a);
  EXPECT_EQ(waveOutClose(hwo_), WAVERR_STILLPLAYING);
  RunFor(200ms);
  ASSERT_EQ(waveOutUnprepareHeader(hwo_, &a.header, H), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(hwo_), MMSYSERR_NOERROR);
  ProcessPendingMessages();
  EXPECT_EQ(Messages(), (std::vector<MessageId>{MM_WOM_OPEN, MM_WOM_DONE, MM_WOM_CLOSE}));
  EXPECT_EQ(Received(MM_WOM_CLOSE)[0].wParam, hwo_);
  // The handle is gone, also after another open takes its slot.
  HWAVEOUT other = 0;
  ASSERT_EQ(waveOutOpen(&other, 0, &format_, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  // A closed handle's value is not given to the next open, so a stale handle gets
  // MMSYSERR_INVALHANDLE and cannot reach the new device.
  EXPECT_NE(other, hwo_);
  EXPECT_EQ(waveOutWrite(hwo_, &a.header, H), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutClose(hwo_), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutClose(other), MMSYSERR_NOERROR);
}

// The order matters: the first buffer is tried unprepared, then while queued, so the same write
// gives first WAVERR_UNPREPARED and then WAVERR_STILLPLAYING. The second buffer is never prepared
// and serves the bad-argument cases.
TEST_F(WaveOutputTest, HeaderMisuseGetsTheStandardCodes) {
  Buffer &a = NewBuffer(800), &b = NewBuffer(800);
  EXPECT_EQ(waveOutWrite(hwo_, &a.header, H), WAVERR_UNPREPARED);
  EXPECT_EQ(waveOutUnprepareHeader(hwo_, &a.header, H), MMSYSERR_NOERROR);  // not prepared: nothing to do
  Queue(a);
  EXPECT_EQ(waveOutWrite(hwo_, &a.header, H), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutUnprepareHeader(hwo_, &a.header, H), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutPrepareHeader(hwo_, &b.header, H - 1), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveOutPrepareHeader(hwo_, nullptr, H), MMSYSERR_INVALPARAM);
  b.header.lpData = nullptr;
  EXPECT_EQ(waveOutPrepareHeader(hwo_, &b.header, H), MMSYSERR_INVALPARAM);
  MMTIME t{};
  EXPECT_EQ(waveOutGetPosition(hwo_, &t, sizeof(t) - 1), MMSYSERR_INVALPARAM);
  const HWAVEOUT bogus = hwo_ + 12345;
  EXPECT_EQ(waveOutPrepareHeader(bogus, &a.header, H), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutUnprepareHeader(bogus, &a.header, H), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutPause(bogus), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutRestart(bogus), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutReset(0), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutGetPosition(bogus, &t, sizeof(t)), MMSYSERR_INVALHANDLE);
}

// This format has 4 bytes per sample frame and 176400 bytes a second, so 250 ms are 44100 bytes or
// 11025 samples. A TIME_SMPTE request is answered in bytes, and wType is changed to say so.
TEST_F(WaveOutputTest, PositionIsGivenInTheUnitAskedAndNamesIt) {
  WAVEFORMATEX cd = PcmFormat(44100, 16, 2);
  HWAVEOUT h = 0;
  ASSERT_EQ(waveOutOpen(&h, 0, &cd, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  Buffer &a = NewBuffer(176400);  // one second
  ASSERT_EQ(waveOutPrepareHeader(h, &a.header, H), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(h, &a.header, H), MMSYSERR_NOERROR);
  RunFor(250ms);
  struct Case {
    std::uint32_t asked, answered, value;
  };
  for (const Case& c : {Case{TIME_BYTES, TIME_BYTES, 44100}, Case{TIME_SAMPLES, TIME_SAMPLES, 11025},
                        Case{TIME_MS, TIME_MS, 250}, Case{TIME_SMPTE, TIME_BYTES, 44100}}) {
    MMTIME t{};
    t.wType = c.asked;
    ASSERT_EQ(waveOutGetPosition(h, &t, sizeof(t)), MMSYSERR_NOERROR);
    EXPECT_EQ(t.wType, c.answered) << c.asked;
    // The byte, sample and millisecond counts share storage in the union, so cb reads each of
    // them.
    EXPECT_EQ(t.u.cb, c.value) << c.asked;
  }
  // 750 ms are still to play, and without the reset the close would be refused.
  waveOutReset(h);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

// 80 bytes last 10 ms. With no notification the client can only poll the flags, which must change
// from WHDR_INQUEUE to WHDR_DONE all the same.
TEST_F(WaveOutputTest, WithoutACallbackBuffersStillComeBackMarkedDone) {
  HWAVEOUT h = 0;
  ASSERT_EQ(waveOutOpen(&h, 0, &format_, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  Buffer &a = NewBuffer(80);
  ASSERT_EQ(waveOutPrepareHeader(h, &a.header, H), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(h, &a.header, H), MMSYSERR_NOERROR);
  RunFor(20ms);
  EXPECT_EQ(a.header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  EXPECT_EQ(NotificationLog().size(), 1u);  // only the fixture's own open
}

TEST_F(WaveOutputTest, DefaultOutputCaptureHoldsTheBytesAsWrittenEvenIfTheClientChangesThem) {
  sim::SimAudioConfig config;
  config.captureDefaultOutput = true;
  // Set before the open below. The fixture's device was opened earlier and adds no capture, so
  // exactly one is expected.
  sim::ConfigureSimAudio(config);
  HWAVEOUT h = 0;
  ASSERT_EQ(waveOutOpen(&h, 0, &format_, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  Buffer &a = NewBuffer(800);
  for (std::size_t i = 0; i < a.bytes.size(); ++i) a.bytes[i] = static_cast<std::uint8_t>(i);
  const std::vector<std::uint8_t> written = a.bytes;
  ASSERT_EQ(waveOutPrepareHeader(h, &a.header, H), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(h, &a.header, H), MMSYSERR_NOERROR);
  // Both data and length change after the write; the capture can match only if the device took its
  // own copy of them when the buffer was written.
  std::fill(a.bytes.begin(), a.bytes.end(), 0);
  a.header.dwBufferLength = 1u << 30;  // a client's mistake must not make the device read past the buffer
  RunFor(60ms);
  auto captures = sim::DefaultOutputCaptures();
  ASSERT_EQ(captures.size(), 1u);
  // 60 ms at 8 bytes each; the capture grows with playback and not with the write.
  EXPECT_EQ(captures[0].bytes.size(), 480u);  // what has played so far
  RunFor(100ms);
  captures = sim::DefaultOutputCaptures();
  EXPECT_EQ(captures[0].bytes, written);
  EXPECT_EQ(captures[0].format.nSamplesPerSec, 8000u);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

// Each open breaks one rule. A block align of 3 contradicts 8-bit mono, which needs 1, and
// waveOutGetNumDevs() is the first device number out of range. A null handle pointer is refused
// for a real open but accepted with WAVE_FORMAT_QUERY.
TEST_F(WaveOutputTest, OpenChecksDeviceFormatAndCallback) {
  HWAVEOUT h = 0;
  WAVEFORMATEX bad = format_;
  bad.nBlockAlign = 3;
  EXPECT_EQ(waveOutOpen(&h, 0, &bad, 0, 0, 0), WAVERR_BADFORMAT);
  EXPECT_EQ(waveOutOpen(&h, waveOutGetNumDevs(), &format_, 0, 0, 0), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveOutOpen(&h, 0, nullptr, 0, 0, 0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveOutOpen(nullptr, 0, &format_, 0, 0, 0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveOutOpen(&h, 0, &format_, 999999, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveOutOpen(&h, 0, &format_, 0, 0, CALLBACK_FUNCTION), MMSYSERR_INVALFLAG);
  EXPECT_EQ(waveOutOpen(&h, 0, &format_, 0, 0, 0x100), MMSYSERR_INVALFLAG);
  // A line device takes only 8 kHz 16-bit mono unless the mapper converts.
  WAVEFORMATEX line = PcmFormat(8000, 16, 1);
  EXPECT_EQ(waveOutOpen(nullptr, 1, &format_, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
  EXPECT_EQ(waveOutOpen(nullptr, 1, &line, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
  // The query opens nothing and notifies nothing.
  EXPECT_EQ(waveOutOpen(&h, 0, &format_, callback(), 0, WAVE_FORMAT_QUERY | CALLBACK_WINDOW), MMSYSERR_NOERROR);
  ProcessPendingMessages();
  // The one MM_WOM_OPEN is from SetUp.
  EXPECT_EQ(Received(MM_WOM_OPEN).size(), 1u);
}

TEST_F(WaveOutputTest, EveryCallAnswersAnInjectedFault) {
  Buffer &a = NewBuffer(800);
  MMTIME t{};
  const std::vector<std::pair<const char*, std::function<MMRESULT()>>> calls = {
      {"waveOutOpen", [&] { HWAVEOUT h; return waveOutOpen(&h, 0, &format_, 0, 0, 0); }},
      {"waveOutPrepareHeader", [&] { return waveOutPrepareHeader(hwo_, &a.header, H); }},
      {"waveOutUnprepareHeader", [&] { return waveOutUnprepareHeader(hwo_, &a.header, H); }},
      {"waveOutWrite", [&] { return waveOutWrite(hwo_, &a.header, H); }},
      {"waveOutPause", [&] { return waveOutPause(hwo_); }},
      {"waveOutRestart", [&] { return waveOutRestart(hwo_); }},
      {"waveOutReset", [&] { return waveOutReset(hwo_); }},
      {"waveOutClose", [&] { return waveOutClose(hwo_); }},
      {"waveOutGetPosition", [&] { return waveOutGetPosition(hwo_, &t, sizeof(t)); }},
      {"waveOutGetNumDevs", [&] { return waveOutGetNumDevs(); }},
      {"waveOutGetDevCapsA", [&] { WAVEOUTCAPSA c; return waveOutGetDevCapsA(0, &c, sizeof(c)); }},
      {"waveOutGetErrorTextA", [&] { char s[8]; return waveOutGetErrorTextA(0, s, 8); }},
  };
  for (const auto& [name, call] : calls) {
    // Armed right before its call and used up by it, so each entry meets exactly one fault. 77
    // comes back unchanged, even from waveOutGetNumDevs, which otherwise returns a count.
    faults::FailOnce(name, 77);
    EXPECT_EQ(call(), 77u) << name;
  }
  // Nothing was done by the failed calls: the device is open and idle.
  EXPECT_EQ(a.header.dwFlags, 0u);
  // This close would fail if the faulted write had queued the buffer or the faulted close had
  // closed the device.
  EXPECT_EQ(waveOutClose(hwo_), MMSYSERR_NOERROR);
}

}  // namespace
}  // namespace corvane::testing

#include <gtest/gtest.h>


#include "corvane/platform/memory.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/mmsystem.h"
#include "corvane/platform/sim_audio.h"
#include "corvane/testing/faults.h"
#include "corvane/text.h"
#include "tests/cwave/cwave_fixture.h"

namespace corvane::testing {
namespace {

namespace pf = corvane::platform;
namespace faults = corvane::platform::faults;
using namespace std::chrono_literals;

// Output device 1 is phone line 0's: 8 kHz, 16-bit mono, heard by the far end.
constexpr std::int32_t kLineOut = 1;

class WavePlaybackTest : public CWaveLineTest {
 protected:
  std::u16string LineFile(const std::string& name, std::size_t bytes) {
    data_ = PatternBytes(bytes);
    return WritePcm(name, PcmFormat(8000, 16, 1), data_);
  }
  // Everything a playback held is released and the control is idle.
  void ExpectReleased() {
    EXPECT_EQ(pf::MemLiveBlocks(), 0u);
    EXPECT_EQ(faults::CallCount("mmioClose"), faults::CallCount("mmioOpenA"));
    EXPECT_EQ(wave_->IsPlaying(), CtlFalse);
    EXPECT_EQ(wave_->DonePlay(), CtlTrue);
  }
  std::vector<std::uint8_t> data_;
};

TEST_F(WavePlaybackTest, FarEndReceivesExactlyTheFileSamples) {
  // Buffer size, and the writes 12346 bytes take in buffers of that size
  // (0: a tenth of a second of 8 kHz 16-bit mono, 1600 bytes).
  for (auto [bufferSize, writes] : {std::pair{800, 16}, std::pair{0, 8}, std::pair{1234, 11}}) {
    const auto file = LineFile("line.wav", 12346);  // not a multiple of any of the sizes
    pf::sim::ClearFarEndReceivedAudio(0);
    const int writesBefore = faults::CallCount("waveOutWrite");
    ASSERT_EQ(Play(file, kLineOut, bufferSize), 0);
    EXPECT_EQ(wave_->IsPlaying(), CtlTrue);
    ASSERT_TRUE(RunUntilDonePlay());
    EXPECT_EQ(pf::sim::FarEndReceivedAudio(0), data_) << bufferSize;
    EXPECT_EQ(faults::CallCount("waveOutWrite") - writesBefore, writes) << bufferSize;
    ExpectReleased();
  }
  EXPECT_EQ(donePlays_, 3);
  EXPECT_TRUE(errs_.empty());
}

TEST_F(WavePlaybackTest, DataThatFitsOneBufferIsOneWrite) {
  const auto file = LineFile("one.wav", 500);
  ASSERT_EQ(Play(file, kLineOut, 800), 0);
  ASSERT_TRUE(RunUntilDonePlay());
  EXPECT_EQ(faults::CallCount("waveOutWrite"), 1);
  EXPECT_EQ(pf::sim::FarEndReceivedAudio(0), data_);
  EXPECT_EQ(donePlays_, 1);
  ExpectReleased();
}

TEST_F(WavePlaybackTest, DataOfExactlyThreeBuffersQueuesNoEmptyBuffer) {
  const auto file = LineFile("three.wav", 2400);
  ASSERT_EQ(Play(file, kLineOut, 800), 0);
  ASSERT_TRUE(RunUntilDonePlay());
  EXPECT_EQ(faults::CallCount("waveOutWrite"), 3);
  EXPECT_EQ(pf::sim::FarEndReceivedAudio(0), data_);
  // The buffers are allocated once; each refill is one read.
  EXPECT_EQ(faults::CallCount("MemAlloc"), 3);
  EXPECT_EQ(faults::CallCount("mmioRead"), 1 + 3);
  ExpectReleased();
}

TEST_F(WavePlaybackTest, StopRightAfterStartEndsWithoutAWrite) {
  const auto file = LineFile("stop.wav", 8000);
  ASSERT_EQ(Play(file, kLineOut, 800), 0);
  EXPECT_EQ(wave_->PlayStop(), 0);
  EXPECT_EQ(wave_->IsPlaying(), CtlTrue);  // until the close notification
  ASSERT_TRUE(RunUntilDonePlay());
  EXPECT_EQ(faults::CallCount("waveOutWrite"), 0);
  EXPECT_TRUE(pf::sim::FarEndReceivedAudio(0).empty());
  ExpectReleased();
}

TEST_F(WavePlaybackTest, StopWhileStreamingHandsTheBuffersBackAndEnds) {
  const auto file = LineFile("long.wav", 16000);
  ASSERT_EQ(Play(file, kLineOut, 800), 0);
  pf::RunFor(200ms);
  EXPECT_EQ(wave_->PlayStop(), 0);
  ASSERT_TRUE(RunUntilDonePlay());
  EXPECT_EQ(donePlays_, 1);
  const auto heard = pf::sim::FarEndReceivedAudio(0);
  EXPECT_LT(heard.size(), data_.size());
  EXPECT_TRUE(std::equal(heard.begin(), heard.end(), data_.begin()));
  ExpectReleased();
  EXPECT_TRUE(errs_.empty());
}

TEST_F(WavePlaybackTest, PauseThenStopEndsNormallyAndStaysPaused) {
  const auto file = LineFile("pause.wav", 16000);
  ASSERT_EQ(Play(file, kLineOut, 800), 0);
  pf::RunFor(100ms);
  EXPECT_EQ(wave_->PlayPause(), 0);
  EXPECT_EQ(wave_->IsPausedOut(), CtlTrue);
  const auto heardWhenPaused = pf::sim::FarEndReceivedAudio(0).size();
  pf::RunFor(1s);
  EXPECT_EQ(pf::sim::FarEndReceivedAudio(0).size(), heardWhenPaused);  // nothing plays while paused
  EXPECT_EQ(wave_->PlayStop(), 0);
  ASSERT_TRUE(RunUntilDonePlay());
  EXPECT_EQ(wave_->IsPausedOut(), CtlTrue);
  ExpectReleased();
  // The next start clears the pause.
  ASSERT_EQ(Play(LineFile("next.wav", 100), kLineOut, 800), 0);
  EXPECT_EQ(wave_->IsPausedOut(), CtlFalse);
  ASSERT_TRUE(RunUntilDonePlay());
}

TEST_F(WavePlaybackTest, PauseAndResumeLoseNothing) {
  const auto file = LineFile("resume.wav", 8000);
  ASSERT_EQ(Play(file, kLineOut, 800), 0);
  pf::RunFor(150ms);
  ASSERT_EQ(wave_->PlayPause(), 0);
  pf::RunFor(2s);
  ASSERT_EQ(wave_->PlayUnPause(), 0);
  EXPECT_EQ(wave_->IsPausedOut(), CtlFalse);
  ASSERT_TRUE(RunUntilDonePlay());
  EXPECT_EQ(pf::sim::FarEndReceivedAudio(0), data_);
}

TEST_F(WavePlaybackTest, ControlsWithoutADeviceReturnInvalidHandle) {
  EXPECT_EQ(wave_->PlayPause(), 5);
  EXPECT_EQ(wave_->IsPausedOut(), CtlFalse);
  EXPECT_EQ(wave_->PlayUnPause(), 5);
  EXPECT_EQ(wave_->PlayStop(), 0);  // nothing playing: nothing attempted
  EXPECT_TRUE(errs_.empty());
}

TEST_F(WavePlaybackTest, StopBeforeInitTriesTheResetAndReportsIt) {
  wave_->DeInit();
  wave_.reset();
  wave_ = std::make_unique<cWave>(*site_);
  wave_->Events.Err = [this](const std::u16string& f, std::int32_t n, const std::u16string& d) {
    errs_.push_back({text::ToAnsi(f), n, text::ToAnsi(d)});
  };
  EXPECT_EQ(wave_->PlayStop(), 5);
  ASSERT_EQ(errs_.size(), 1u);
  EXPECT_EQ(errs_[0].function, "StopPlayWave:waveOutReset");
  EXPECT_EQ(errs_[0].number, 5);
}

TEST_F(WavePlaybackTest, StartIsRefusedWhileDrainingAndAcceptedOnceTheDeviceIsClosing) {
  const auto first = LineFile("first.wav", 500);
  ASSERT_EQ(Play(first, kLineOut, 800), 0);
  EXPECT_EQ(Play(first, kLineOut, 800), -201);
  // The priming notifications: one refill reads everything, two are counted.
  PumpUntil([] { return faults::CallCount("waveOutWrite") == 1; });
  EXPECT_EQ(Play(first, kLineOut, 800), -201);
  // The device hands the buffer back: the third count releases the playback
  // and closes the device; its close notification is still to come.
  PumpUntil([] { return faults::CallCount("waveOutClose") == 1; });
  EXPECT_EQ(wave_->IsPlaying(), CtlTrue);
  EXPECT_EQ(donePlays_, 0);

  bool inStart = false, doneInsideStart = false;
  wave_->Events.DonePlay = [&] {
    ++donePlays_;
    doneInsideStart = doneInsideStart || inStart;
  };
  const auto second = WritePcm("second.wav", PcmFormat(8000, 16, 1), PatternBytes(300, 7));
  inStart = true;
  EXPECT_EQ(Play(second, kLineOut, 800), 0);
  inStart = false;
  // The first playback's DonePlay comes after the start, not inside it, and
  // leaves the second one playing.
  ASSERT_TRUE(RunUntilDonePlay());
  EXPECT_FALSE(doneInsideStart);
  EXPECT_EQ(wave_->IsPlaying(), CtlTrue);
  ASSERT_TRUE(RunUntilDonePlay());
  EXPECT_EQ(donePlays_, 2);
  ExpectReleased();
}

TEST_F(WavePlaybackTest, NoHostWorkRunsInsidePlayStart) {
  bool ran = false;
  pf::PostTask(pf::CurrentThreadId(), [&] {
    ran = true;
    // A handler that calls the control while a start is in progress would
    // meet a half-started playback; here it meets a started one.
    EXPECT_EQ(wave_->IsPlaying(), CtlTrue);
    EXPECT_EQ(Play(WidePath("x.wav"), kLineOut, 800), -201);
  });
  ASSERT_EQ(Play(LineFile("a.wav", 1000), kLineOut, 800), 0);
  EXPECT_FALSE(ran);
  ASSERT_TRUE(RunUntilDonePlay());
  EXPECT_TRUE(ran);
  EXPECT_EQ(pf::sim::FarEndReceivedAudio(0), data_);
}

TEST_F(WavePlaybackTest, EmptyFileNameOpensNothing) {
  EXPECT_EQ(Play(u"", kLineOut, 800), -101);
  EXPECT_EQ(faults::CallCount("waveOutOpen"), 0);
  EXPECT_EQ(faults::CallCount("waveOutPrepareHeader"), 0);
  EXPECT_EQ(wave_->IsPlaying(), CtlFalse);
}

TEST_F(WavePlaybackTest, FailedStartsReleaseEverythingAndRaiseNoDonePlay) {
  struct Case {
    const char* call;
    std::int64_t result;
    int skip;
    ResultCode expected;
  };
  for (const Case& c : {Case{"waveOutOpen", 4, 0, 4}, Case{"waveOutPrepareHeader", 11, 1, 11},
                        Case{"PostMessage", 0, 2, 1}}) {
    faults::Reset();
    faults::Arm(c.call, c.result, 1, c.skip);
    EXPECT_EQ(Play(LineFile("a.wav", 1000), kLineOut, 800), c.expected) << c.call;
    EXPECT_EQ(faults::CallCount("waveOutClose"), c.skip == 0 ? 0 : 1) << c.call;
    pf::RunFor(1s);
    EXPECT_EQ(donePlays_, 0) << c.call;
    EXPECT_EQ(faults::CallCount("waveOutWrite"), 0) << c.call;
    ExpectReleased();
  }
  EXPECT_TRUE(errs_.empty());
  // The control is ready for the next playback.
  ASSERT_EQ(Play(LineFile("b.wav", 1000), kLineOut, 800), 0);
  ASSERT_TRUE(RunUntilDonePlay());
  EXPECT_EQ(donePlays_, 1);
}

TEST_F(WavePlaybackTest, FailedWriteEndsThePlayback) {
  const auto file = LineFile("w.wav", 8000);
  faults::Arm("waveOutWrite", 5, 1, /*skip=*/1);
  ASSERT_EQ(Play(file, kLineOut, 800), 0);
  ASSERT_TRUE(RunUntilDonePlay(10s));
  ASSERT_EQ(errs_.size(), 1u);
  EXPECT_EQ(errs_[0].function, "WindowProcOut:waveOutWrite");
  EXPECT_EQ(errs_[0].number, 5);
  EXPECT_EQ(text::ToAnsi(wave_->WaveOutErrText(5)), errs_[0].description);
  ExpectReleased();
}

TEST_F(WavePlaybackTest, FailedPreparationOfARefillIsReportedAndEndsThePlayback) {
  faults::Arm("waveOutPrepareHeader", 11, 1, /*skip=*/3);  // the first refill's
  ASSERT_EQ(Play(LineFile("p.wav", 8000), kLineOut, 800), 0);
  ASSERT_TRUE(RunUntilDonePlay(10s));
  ASSERT_EQ(errs_.size(), 2u);
  EXPECT_EQ(errs_[0].function, "WindowProcOut:waveOutPrepareHeader");
  EXPECT_EQ(errs_[0].number, 11);
  EXPECT_EQ(errs_[1].function, "WindowProcOut:waveOutWrite");
  EXPECT_EQ(errs_[1].number, 34);  // the unprepared header
  ExpectReleased();
}

TEST_F(WavePlaybackTest, FailedUnprepareOfARefillIsReportedAndPlaybackGoesOn) {
  faults::FailOnce("waveOutUnprepareHeader", 33);
  const auto file = LineFile("u.wav", 4000);
  ASSERT_EQ(Play(file, kLineOut, 800), 0);
  ASSERT_TRUE(RunUntilDonePlay());
  ASSERT_EQ(errs_.size(), 1u);
  EXPECT_EQ(errs_[0].function, "WindowProcOut:waveOutUnprepareHeader");
  EXPECT_EQ(errs_[0].number, 33);
  EXPECT_EQ(errs_[0].description, text::ToAnsi(wave_->WaveOutErrText(33)));
  EXPECT_EQ(pf::sim::FarEndReceivedAudio(0), data_);
}

TEST_F(WavePlaybackTest, DataChunkRunningPastTheEndOfTheFileEnds) {
  data_ = PatternBytes(3000);
  const auto file = WriteRiff("short.wav", "WAVE",
                              {{"fmt ", FormatBody(PcmFormat(8000, 16, 1))}, {"data", data_, 100000u}});
  ASSERT_EQ(Play(file, kLineOut, 800), 0);
  ASSERT_TRUE(RunUntilDonePlay(20s));
  EXPECT_EQ(pf::sim::FarEndReceivedAudio(0), data_);
  ExpectReleased();
}

TEST_F(WavePlaybackTest, FailedReadEndsThePlaybackWithAnEvent) {
  faults::Arm("mmioRead", -1, 1, /*skip=*/2, /*lastError=*/EIO);  // after the format and the first refill
  const auto file = LineFile("r.wav", 8000);
  ASSERT_EQ(Play(file, kLineOut, 800), 0);
  ASSERT_TRUE(RunUntilDonePlay(10s));
  ASSERT_EQ(errs_.size(), 1u);
  EXPECT_EQ(errs_[0].function, "WindowProcOut:mmioRead");
  EXPECT_EQ(errs_[0].number, -1);
  EXPECT_EQ(errs_[0].description, "Input/output error");
  const auto heard = pf::sim::FarEndReceivedAudio(0);
  EXPECT_EQ(heard, std::vector<std::uint8_t>(data_.begin(), data_.begin() + 800));
  ExpectReleased();
}

TEST_F(WavePlaybackTest, StopProcedureFailuresAreReported) {
  // The one refill unprepares twice; the stop procedure's first unprepare
  // is hdr(0)'s.
  faults::Arm("waveOutUnprepareHeader", 33, 1, /*skip=*/2);
  faults::FailOnce("waveOutClose", 33, ENODEV);
  ASSERT_EQ(Play(LineFile("s.wav", 100), kLineOut, 800), 0);
  ASSERT_TRUE(RunUntilDonePlay());
  ASSERT_EQ(errs_.size(), 2u);
  EXPECT_EQ(errs_[0].function, "StopPlayProc:waveOutUnprepareHeader :hdr(0)");
  EXPECT_EQ(errs_[0].number, 33);
  EXPECT_EQ(errs_[0].description, text::ToAnsi(wave_->WaveOutErrText(33)));
  EXPECT_EQ(errs_[1].function, "StopPlayProc:waveOutClose");
  EXPECT_EQ(errs_[1].number, 33);
  EXPECT_EQ(errs_[1].description, "No such device");
  // The close is tried once more, so the playback still ends.
  EXPECT_EQ(faults::CallCount("waveOutClose"), 2);
  ExpectReleased();
}

TEST_F(WavePlaybackTest, DeviceThatCannotBeClosedStillEndsThePlayback) {
  faults::FailAlways("waveOutClose", 1);
  ASSERT_EQ(Play(LineFile("c.wav", 100), kLineOut, 800), 0);
  ASSERT_TRUE(RunUntilDonePlay());
  ASSERT_EQ(errs_.size(), 1u);
  EXPECT_EQ(errs_[0].function, "StopPlayProc:waveOutClose");
  EXPECT_EQ(wave_->IsPlaying(), CtlFalse);
}

TEST_F(WavePlaybackTest, FailedResetIsReturnedAndReported) {
  ASSERT_EQ(Play(LineFile("x.wav", 8000), kLineOut, 800), 0);
  pf::RunFor(100ms);
  faults::FailOnce("waveOutReset", 5, ENODEV);
  EXPECT_EQ(wave_->PlayStop(), 5);
  ASSERT_EQ(errs_.size(), 1u);
  EXPECT_EQ(errs_[0].function, "StopPlayWave:waveOutReset");
  EXPECT_EQ(errs_[0].description, "No such device");
  // The data reading stopped all the same: what is queued drains and ends.
  ASSERT_TRUE(RunUntilDonePlay());
  ExpectReleased();
}

TEST_F(WavePlaybackTest, DeInitDuringPlaybackReleasesItAtOnce) {
  ASSERT_EQ(Play(LineFile("d.wav", 16000), kLineOut, 800), 0);
  pf::RunFor(100ms);
  EXPECT_EQ(wave_->DeInit(), 0);
  EXPECT_EQ(pf::MemLiveBlocks(), 0u);
  EXPECT_EQ(faults::CallCount("waveOutClose"), 1);
  EXPECT_EQ(wave_->IsPlaying(), CtlFalse);
  // Re-initialised before the old notifications are handled: none of them
  // reaches the new subscription as if it were its own.
  ASSERT_EQ(wave_->Init(), 0);
  pf::RunFor(1s);
  EXPECT_EQ(donePlays_, 0);
  ASSERT_EQ(Play(LineFile("e.wav", 1000), kLineOut, 800), 0);
  pf::sim::ClearFarEndReceivedAudio(0);
  ASSERT_TRUE(RunUntilDonePlay());
  EXPECT_EQ(pf::sim::FarEndReceivedAudio(0), data_);
}

TEST_F(WavePlaybackTest, DestroyingAPlayingControlTakesItsBuffersBackFromTheDevice) {
  ASSERT_EQ(Play(LineFile("gone.wav", 16000), kLineOut, 800), 0);
  pf::RunFor(100ms);
  wave_.reset();
  EXPECT_EQ(pf::MemLiveBlocks(), 0u);
  EXPECT_EQ(faults::CallCount("waveOutClose"), 1);
  // The device no longer touches the control's headers (the sanitizer build
  // would see it) and nothing more reaches the far end.
  const auto heard = pf::sim::FarEndReceivedAudio(0).size();
  pf::RunFor(2s);
  EXPECT_EQ(pf::sim::FarEndReceivedAudio(0).size(), heard);
}

TEST_F(WavePlaybackTest, ANamedDeviceIsOpenedThroughTheMapper) {
  // Output 0 takes plain PCM only; through the mapper it plays float too.
  WaveFormat f = PcmFormat(8000, 32, 1);
  f.wFormatTag = 3;
  std::vector<std::uint8_t> data(4 * 4000, 0);
  const auto file = WritePcm("float.wav", f, data);
  ASSERT_EQ(Play(file, 0, 800), 0);
  ASSERT_TRUE(RunUntilDonePlay());
  EXPECT_TRUE(errs_.empty());
  // The line device, asked for by number, converts the same way.
  ASSERT_EQ(Play(file, kLineOut, 800), 0);
  ASSERT_TRUE(RunUntilDonePlay());
  EXPECT_EQ(pf::sim::FarEndReceivedAudio(0).size(), 2u * 4000);
}

TEST_F(WavePlaybackTest, DefaultsAreTheMapperAnd800ByteBuffers) {
  pf::sim::SimAudioConfig config = pf::sim::CurrentSimAudioConfig();
  config.captureDefaultOutput = true;
  pf::sim::ConfigureSimAudio(config);
  const auto file = LineFile("mapper.wav", 4000);
  ASSERT_EQ(wave_->PlayStart(file), 0);
  ASSERT_TRUE(RunUntilDonePlay());
  EXPECT_EQ(faults::CallCount("waveOutWrite"), 5);  // 4000 bytes in 800-byte buffers
  // The mapper's default device is output 0.
  const auto captures = pf::sim::DefaultOutputCaptures();
  ASSERT_EQ(captures.size(), 1u);
  EXPECT_FALSE(captures[0].bytes.empty());
}

}  // namespace
}  // namespace corvane::testing

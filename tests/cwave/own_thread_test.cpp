// The wave control belongs to the thread that created it: from any other
// thread its methods do nothing, those with a result code return
// cwave_code::kWrongThread and the others throw WrongThreadError; the text
// helpers work from anywhere.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "corvane/error.h"
#include "corvane/platform/mmsystem.h"
#include "corvane/platform/sim_audio.h"
#include "corvane/testing/faults.h"
#include "tests/cwave/cwave_fixture.h"

namespace corvane::testing {
namespace {

namespace pf = corvane::platform;
namespace faults = corvane::platform::faults;

constexpr std::int32_t kLineOut = 1;
constexpr std::int32_t kLineIn = 1;

void OnAnotherThread(const std::function<void()>& fn) { std::thread(fn).join(); }

using WaveOwnThreadTest = CWaveLineTest;

TEST_F(WaveOwnThreadTest, AnotherThreadCannotStopOrChangeARunningPlayback) {
  const auto data = PatternBytes(8000);
  const auto file = WritePcm("own.wav", PcmFormat(8000, 16, 1), data);
  pf::sim::ClearFarEndReceivedAudio(0);
  ASSERT_EQ(Play(file, kLineOut, 800), 0);
  const int opensBefore = faults::CallCount("waveInOpen");

  OnAnotherThread([&] {
    for (auto call : std::initializer_list<std::function<ResultCode()>>{
             [&] { return wave_->PlayStop(); },
             [&] { return wave_->PlayPause(); },
             [&] { return wave_->PlayStart(file); },
             [&] { return wave_->RecordStartX(kLineIn, u"", 8000, 16, 1, 8000); },
             [&] { return wave_->PreScreenOpenX(8000, 16, 1, kLineOut); },
             [&] { return wave_->CheckDeviceFormatX(kLineOut, WAVEOUT, 8000, 16, 1, 0); },
             [&] { return wave_->DeInit(); },
         })
      EXPECT_EQ(call(), cwave_code::kWrongThread);
    // Methods without a result code throw, naming the control and method.
    try {
      (void)wave_->IsPlaying();
      ADD_FAILURE() << "IsPlaying from another thread did not throw";
    } catch (const WrongThreadError& e) {
      EXPECT_EQ(e.number(), cwave_code::kWrongThread);
      EXPECT_EQ(e.source(), "cWave.IsPlaying");
    }
    EXPECT_THROW(wave_->MeterIn(CtlTrue), WrongThreadError);
    EXPECT_THROW((void)wave_->GetPositionSlider(), WrongThreadError);
    std::int32_t percent = 50;
    EXPECT_THROW((void)wave_->FileSeek(percent), WrongThreadError);
    EXPECT_EQ(percent, 50);
    // A notification handed over from here is not handled.
    EXPECT_EQ(wave_->WindowProc(site_->Window(), pf::MM_WOM_CLOSE, 0, 0), 0);
    // Texts touch no state and answer from anywhere.
    EXPECT_EQ(wave_->WaveOutErrText(cwave_code::kWrongThread),
              u"Sonrelle - Called on another thread than the control's own.");
    EXPECT_EQ(wave_->GetSecondsAsTimeString(61), u"0:01:01");
  });

  // Nothing of that reached the control: the playback runs to its end.
  EXPECT_EQ(wave_->IsPlaying(), CtlTrue);
  EXPECT_EQ(wave_->IsPausedOut(), CtlFalse);
  EXPECT_EQ(wave_->MeterIn(), CtlFalse);
  EXPECT_EQ(faults::CallCount("waveInOpen"), opensBefore);
  ASSERT_TRUE(RunUntilDonePlay());
  EXPECT_EQ(donePlays_, 1);
  EXPECT_EQ(pf::sim::FarEndReceivedAudio(0), data);
  EXPECT_TRUE(errs_.empty());
}

TEST_F(WaveOwnThreadTest, DestroyingTheControlOnAnotherThreadAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(OnAnotherThread([&] { wave_.reset(); }), "cWave destroyed on another thread");
}

}  // namespace
}  // namespace corvane::testing

#include <gtest/gtest.h>


#include "corvane/platform/sim_audio.h"
#include "corvane/testing/faults.h"
#include "corvane/text.h"
#include "tests/cwave/cwave_fixture.h"

namespace corvane::testing {
namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;

constexpr std::int32_t kLineOut = 1;

using WavePositionTest = CWaveLineTest;

TEST_F(WavePositionTest, NothingPlayingMovesNothing) {
  EXPECT_EQ(wave_->GetPositionSlider(), 0);
  std::int32_t pct = 50;
  EXPECT_EQ(wave_->FileSeek(pct), 0);
  EXPECT_EQ(pct, 0);  // no file: no length to aim into
  EXPECT_EQ(wave_->FileSeekSec(0), 0);
  EXPECT_EQ(wave_->GetPositionSeconds(), 5);  // no device
}

TEST_F(WavePositionTest, FileSeekByPercentageAimsAtABlockInsideTheData) {
  // 1000 blocks of 4 bytes (8 kHz, 16-bit stereo) on the mapper.
  const auto file = WritePcm("s.wav", PcmFormat(8000, 16, 2), PatternBytes(4000));
  ASSERT_EQ(wave_->PlayStart(file), 0);
  std::int32_t pct = 50;
  EXPECT_EQ(wave_->FileSeek(pct), 44 + 2000);
  EXPECT_EQ(pct, 500);
  pct = 100;
  EXPECT_EQ(wave_->FileSeek(pct), 0);  // the data size itself is past the data
  EXPECT_EQ(pct, 1000);
  pct = -1;
  EXPECT_EQ(wave_->FileSeek(pct), 0);
  EXPECT_EQ(pct, -10);
  pct = 0;
  EXPECT_EQ(wave_->FileSeek(pct), 44);
  // A percentage whose block is outside 32 bits is a fault of the call.
  pct = 0x7FFFFFFF;
  EXPECT_THROW(wave_->FileSeek(pct), OverflowError);
  ASSERT_TRUE(RunUntilDonePlay());
}

TEST_F(WavePositionTest, FileSeekSecondsWithinTheDataOnly) {
  const auto data = PatternBytes(32000);  // two seconds at 16000 bytes a second
  const auto file = WritePcm("sec.wav", PcmFormat(8000, 16, 1), data);
  std::int32_t device = kLineOut, size = 800;
  ASSERT_EQ(wave_->PlayStart(file, device, size), 0);
  EXPECT_EQ(wave_->FileSeekSec(0), 44);
  EXPECT_EQ(wave_->FileSeekSec(2), 0);
  EXPECT_EQ(wave_->FileSeekSec(-1), 0);
  EXPECT_THROW(wave_->FileSeekSec(200000), OverflowError);
  // A seek to second 1 before anything was read: the far end hears the
  // second second only.
  EXPECT_EQ(wave_->FileSeekSec(1), 44 + 16000);
  ASSERT_TRUE(RunUntilDonePlay());
  EXPECT_EQ(pf::sim::FarEndReceivedAudio(0), std::vector<std::uint8_t>(data.begin() + 16000, data.end()));
}

TEST_F(WavePositionTest, SliderCountsTheHeaderAndEndsAbove100) {
  // One second of 8000 bytes a second: 44 header bytes are 0.55 percent.
  const auto file = WritePcm("u8.wav", PcmFormat(8000, 8, 1), PatternBytes(8000));
  std::int32_t device = -1, size = 800;
  ASSERT_EQ(wave_->PlayStart(file, device, size), 0);
  EXPECT_EQ(wave_->GetPositionSlider(), 1);  // block 44 of 8000
  pf::RunFor(500ms);
  EXPECT_EQ(wave_->GetPositionSlider(), 51);  // block 4044
  std::int32_t last = 0;
  while (wave_->DonePlay() == CtlFalse) {
    pf::RunFor(10ms);
    const std::int32_t p = wave_->GetPositionSlider();
    if (p != 0) {
      EXPECT_GE(p, last);
      last = p;
    }
  }
  EXPECT_GE(last, 100);
  EXPECT_EQ(wave_->GetPositionSlider(), 0);  // the file is closed again
}

TEST_F(WavePositionTest, PlayBlockContinuesFromASeekTarget) {
  const auto file = WritePcm("seek.wav", PcmFormat(8000, 8, 1), PatternBytes(8000));
  ASSERT_EQ(wave_->PlayStart(file), 0);
  pf::RunFor(250ms);
  const std::int32_t before = wave_->GetPositionSlider();
  EXPECT_GT(before, 10);
  std::int32_t pct = 80;
  ASSERT_EQ(wave_->FileSeek(pct), 44 + 6400);
  // The slider shows the target at once, not the target plus what had
  // been played before the seek.
  EXPECT_EQ(wave_->GetPositionSlider(), 81);
  ASSERT_TRUE(RunUntilDonePlay());
}

TEST_F(WavePositionTest, DataShorterThanOneBlockGivesThePlayBlockItself) {
  WaveFormat f = PcmFormat(8000, 16, 2);  // 4-byte blocks
  const auto file = WriteRiff("tiny.wav", "WAVE", {{"fmt ", FormatBody(f)}, {"data", {1, 2}}});
  ASSERT_EQ(wave_->PlayStart(file), 0);
  EXPECT_EQ(wave_->GetPositionSlider(), 11);  // block 44 / 4, no length to divide by
  ASSERT_TRUE(RunUntilDonePlay());
}

TEST_F(WavePositionTest, FormatWithoutBlockSizeIsRefusedByTheDeviceAndLeavesNoPosition) {
  WaveFormat f = PcmFormat(8000, 16, 1);
  f.nBlockAlign = 0;
  const auto file = WritePcm("zero.wav", f, PatternBytes(1600));
  EXPECT_EQ(wave_->PlayStart(file), 32);  // WAVERR_BADFORMAT
  EXPECT_EQ(wave_->GetPositionSlider(), 0);
  std::int32_t pct = 70;
  EXPECT_EQ(wave_->FileSeek(pct), 0);
  EXPECT_EQ(pct, 0);
}

TEST_F(WavePositionTest, SecondsCountWhatTheDevicePlayedAndStandStillWhilePaused) {
  const auto file = WritePcm("secs.wav", PcmFormat(8000, 16, 1), PatternBytes(16000 * 3));
  std::int32_t device = kLineOut, size = 1600;
  ASSERT_EQ(wave_->PlayStart(file, device, size), 0);
  EXPECT_EQ(wave_->GetPositionSeconds(), 0);
  pf::RunFor(1500ms);
  EXPECT_EQ(wave_->GetPositionSeconds(), 1);
  ASSERT_EQ(wave_->PlayPause(), 0);
  const std::int32_t paused = wave_->GetPositionSeconds();
  pf::RunFor(5s);
  EXPECT_EQ(wave_->GetPositionSeconds(), paused);
  EXPECT_EQ(wave_->GetPositionSeconds(), paused);
  ASSERT_EQ(wave_->PlayUnPause(), 0);
  pf::RunFor(1s);
  EXPECT_EQ(wave_->GetPositionSeconds(), 2);
  ASSERT_TRUE(RunUntilDonePlay());
  EXPECT_EQ(wave_->GetPositionSeconds(), 5);  // the device is gone
}

TEST_F(WavePositionTest, SecondsOfAFailedQueryAreItsCode) {
  const auto file = WritePcm("q.wav", PcmFormat(8000, 16, 1), PatternBytes(1600));
  ASSERT_EQ(wave_->PlayStart(file), 0);
  pf::faults::FailOnce("waveOutGetPosition", 11);
  EXPECT_EQ(wave_->GetPositionSeconds(), 11);
  // The slider falls back on the file's read position.
  pf::faults::FailOnce("waveOutGetPosition", 11);
  EXPECT_EQ(wave_->GetPositionSlider(), 3);  // block 22 of 800
  ASSERT_TRUE(RunUntilDonePlay());
}

TEST(SecondsAsTimeStringTest, HoursMinutesAndSeconds) {
  pf::ControlSite site;
  cWave wave(site);
  struct Case {
    std::int32_t seconds;
    const char* text;
  };
  for (const Case& c : {Case{0, "0:00:00"}, Case{59, "0:00:59"}, Case{60, "0:01:00"}, Case{3599, "0:59:59"},
                        Case{3600, "1:00:00"}, Case{3725, "1:02:05"}, Case{90061, "25:01:01"},
                        Case{360000, "100:00:00"}, Case{-1, "-1:59:-01"}, Case{2147483647, "596523:14:07"}}) {
    EXPECT_EQ(text::ToAnsi(wave.GetSecondsAsTimeString(c.seconds)), c.text) << c.seconds;
  }
}

}  // namespace
}  // namespace corvane::testing

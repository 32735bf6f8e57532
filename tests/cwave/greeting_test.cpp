/*
 * Writes greeting files with the tool's own writer, checks them through the details query, plays
 * them into a simulated call, and makes the writer fail.
 */
#include <gtest/gtest.h>

#include "corvane/platform/sim_audio.h"
#include "corvane/testing/faults.h"
#include "support/line_call.h"
#include "tests/cwave/cwave_fixture.h"
#include "tools/greeting.h"

namespace corvane::testing {
namespace {

namespace pf = corvane::platform;

using WaveGreetingTest = CWaveTest;

TEST_F(WaveGreetingTest, GreetingFilePlaysIntoTheLineWithItsLength) {
  for (std::int32_t rate : {8000, 44100}) {
    const std::string name = "greeting" + std::to_string(rate) + ".wav";
    ASSERT_EQ(tools::WriteGreeting(Path(name), {rate}), 0);
    WaveFileDetails d;
    // The query comes before Init here, so it has to work on a control not yet initialised.
    ASSERT_EQ(wave_->GetDetailsWaveFile(WidePath(name), d), 0);
    EXPECT_EQ(d.nSamplesPerSec, rate);
    EXPECT_EQ(d.nChannels, 1);
    EXPECT_EQ(d.wBitsPerSample, 16);
    EXPECT_EQ(d.SecondsLength, static_cast<std::int32_t>(tools::GreetingSeconds()));
  }

  ASSERT_EQ(wave_->Init(), 0);
  LineCall call;
  call.Connect();
  for (std::int32_t rate : {8000, 44100}) {
    pf::sim::ClearFarEndReceivedAudio(0);
    std::int32_t device = 1, size = 0;
    ASSERT_EQ(wave_->PlayStart(WidePath("greeting" + std::to_string(rate) + ".wav"), device, size), 0);
    ASSERT_TRUE(RunUntilDonePlay());
    const double heard = static_cast<double>(pf::sim::FarEndReceivedAudio(0).size());
    // The line takes 8000 frames a second of 2 bytes whatever the file's rate, so both files must
    // arrive with the same length, give or take 160 bytes or 10 ms.
    EXPECT_NEAR(heard, 2.0 * tools::GreetingFrames(8000), 0.01 * 16000) << rate;
  }
  EXPECT_TRUE(errs_.empty());
}

TEST_F(WaveGreetingTest, FailingFileStepIsReported) {
  pf::faults::FailOnce("mmioCreateChunk", 262);
  EXPECT_EQ(tools::WriteGreeting(Path("g.wav")), 262);
  // Checked before the second call, whose own failure could change the count.
  EXPECT_EQ(pf::faults::CallCount("mmioClose"), 1);
  EXPECT_NE(tools::WriteGreeting(Path("missing-folder/g.wav")), 0);
}

}  // namespace
}  // namespace corvane::testing

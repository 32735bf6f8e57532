// Pre-screen monitoring: the echo of every recorded block on a second
// output device.
#include <gtest/gtest.h>

#include "corvane/platform/memory.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/sim_audio.h"
#include "corvane/testing/faults.h"
#include "tests/cwave/record_fixture.h"

namespace corvane::testing {
namespace {

namespace pf = corvane::platform;
namespace faults = corvane::platform::faults;
using namespace std::chrono_literals;

class RecordPreScreenTest : public RecordTest {};

TEST_F(RecordPreScreenTest, TheFarEndOfThePreScreenDeviceHearsWhatIsRecorded) {
  // Recorded from line 0's input, echoed to line 0's output: the far end
  // hears itself, also while the recording is paused.
  FarEndSays(PatternBytes(32000, 21));
  EXPECT_EQ(wave_->IsPreScreen(), CtlFalse);
  ASSERT_EQ(wave_->PreScreenOpen(PcmFormat(8000, 16, 1), kLineOut), 0);
  EXPECT_EQ(wave_->IsPreScreen(), CtlTrue);
  ASSERT_EQ(RecordLine("echo.wav", 800), 0);
  pf::RunFor(300ms);
  wave_->RecordPause();
  pf::RunFor(200ms);
  ASSERT_EQ(wave_->RecordStop(), 0);
  EXPECT_EQ(wave_->IsPreScreen(), CtlTrue);
  pf::RunFor(500ms);  // the last echo plays out
  const auto heard = pf::sim::FarEndReceivedAudio(0);
  ASSERT_EQ(heard.size(), 8000u);
  EXPECT_TRUE(std::equal(heard.begin(), heard.end(), said_.begin()));
  EXPECT_EQ(ReadRecordedWav(Path("echo.wav")).dataSize, 4800u);
  EXPECT_EQ(wave_->PreScreenClose(), 0);
  EXPECT_EQ(wave_->IsPreScreen(), CtlFalse);
  EXPECT_TRUE(errs_.empty());
}

TEST_F(RecordPreScreenTest, OpenedDuringARecordingTheEchoStartsWithTheNextBlock) {
  FarEndSays(PatternBytes(32000, 22));
  ASSERT_EQ(RecordLine("late.wav", 800), 0);
  pf::RunFor(200ms);
  ASSERT_EQ(wave_->PreScreenOpen(PcmFormat(8000, 16, 1), kLineOut), 0);
  pf::RunFor(200ms);
  // Closed and opened again in the middle: the device is a new one.
  EXPECT_EQ(wave_->PreScreenClose(), 0);
  pf::RunFor(100ms);
  ASSERT_EQ(wave_->PreScreenOpen(PcmFormat(8000, 16, 1), kLineOut), 0);
  pf::RunFor(100ms);
  wave_->RecordStop();
  pf::RunFor(500ms);
  const auto heard = pf::sim::FarEndReceivedAudio(0);
  // Blocks 5 to 7 (the close cuts block 8, just written), then 11 and 12.
  ASSERT_EQ(heard.size(), 4000u);
  EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + 2400, said_.begin() + 3200));
  EXPECT_TRUE(std::equal(heard.begin() + 2400, heard.end(), said_.begin() + 8000));
  EXPECT_EQ(faults::CallCount("waveOutClose"), 1);
  wave_.reset();  // the open pre-screen goes with the control
  EXPECT_EQ(faults::CallCount("waveOutClose"), 2);
}

TEST_F(RecordPreScreenTest, OpenXUsesTheMapperWithPcmAndASecondOpenChangesNothing) {
  pf::sim::SimAudioConfig config;
  config.captureDefaultOutput = true;
  config.defaultInput = pf::sim::SimAudioSource::Tone(300, 0.25);
  pf::sim::ConfigureSimAudio(config);
  EXPECT_EQ(wave_->PreScreenClose(), 0);  // nothing open: nothing to say
  ASSERT_EQ(wave_->PreScreenOpenX(8000, 16, 1, -1), 0);
  EXPECT_EQ(wave_->PreScreenOpenX(44100, 8, 2, 5), 0);  // already open
  ASSERT_EQ(wave_->RecordStartX(0, WidePath("x.wav"), 8000, 16, 1, 800), 0);
  pf::RunFor(200ms);
  wave_->RecordStop();
  pf::RunFor(200ms);
  const auto captures = pf::sim::DefaultOutputCaptures();
  ASSERT_EQ(captures.size(), 1u);
  EXPECT_EQ(captures[0].format.wFormatTag, 1);
  EXPECT_EQ(captures[0].format.nBlockAlign, 2);
  EXPECT_EQ(captures[0].format.nAvgBytesPerSec, 16000u);
  EXPECT_EQ(captures[0].bytes, ReadRecordedWav(Path("x.wav")).data);
  EXPECT_EQ(faults::CallCount("waveOutOpen"), 1);
  EXPECT_TRUE(errs_.empty());
  // A device that cannot be opened: its code, the pre-screen stays closed.
  wave_->PreScreenClose();
  EXPECT_EQ(wave_->PreScreenOpenX(8000, 16, 1, 9), 2);
  EXPECT_EQ(wave_->IsPreScreen(), CtlFalse);
}

}  // namespace
}  // namespace corvane::testing

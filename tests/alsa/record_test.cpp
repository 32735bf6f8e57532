#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "corvane/platform/message_loop.h"
#include "tests/alsa/sound_fixture.h"
#include "tests/cwave/record_fixture.h"

namespace corvane::testing {
namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;

using SoundRecordingTest = CWaveTest;

// cWave records from a sound card's microphone (a file of raw samples) on
// the mapper: the file it writes holds exactly those samples, then the
// silence the card gave once its source ran dry.
TEST_F(SoundRecordingTest, ARecordingFromTheCardHoldsExactlyItsSamples) {
  ASSERT_EQ(wave_->Init(), 0);
  int doneRecords = 0;
  wave_->Events.DoneRecord = [&] { ++doneRecords; };
  const std::vector<std::uint8_t> samples = PatternBytes(16000, 11);  // one second at 8 kHz 16-bit mono
  std::ofstream(Path("mic.raw"), std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size()));
  const TestSoundCards cards(NullPcm() + SourcePcm("mic", Path("mic.raw"), Path("mic-copy.raw")),
                             {{"mic", false, true}});
  ASSERT_EQ(cards.inputs().size(), 1u);

  ASSERT_EQ(wave_->RecordStart(-1, WidePath("rec.wav"), PcmFormat(8000, 16, 1), 1600), 0);
  // The null device under the file source gives its frames as fast as
  // they are asked for: a little platform time records more than the file.
  pf::RunFor(300ms);
  ASSERT_EQ(wave_->RecordStop(), 0);
  ASSERT_TRUE(pf::RunUntil([&] { return doneRecords == 1; }, 5s));
  EXPECT_TRUE(errs_.empty());
  const RecordedWav w = ReadRecordedWav(Path("rec.wav"));
  ASSERT_TRUE(w.ok) << w.problem;
  ASSERT_GT(w.data.size(), samples.size());
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), w.data.begin()));
  EXPECT_TRUE(std::all_of(w.data.begin() + static_cast<std::ptrdiff_t>(samples.size()), w.data.end(),
                          [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace corvane::testing

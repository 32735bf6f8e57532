// The input meter, the InBuffer copy, silence cutting and the property
// notifications.
#include <gtest/gtest.h>

#include <string>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sim_audio.h"
#include "tests/cwave/record_fixture.h"

namespace corvane::testing {
namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;

// 800-byte blocks: 400 samples of the line's 8 kHz 16-bit mono, 50 ms each.
constexpr std::int32_t kBlock = 800;
constexpr std::size_t kSamplesPerBlock = kBlock / 2;

class RecordMeterTest : public RecordTest {
 protected:
  // Blocks of silence whose second sample is the value given: the line's
  // format needs no conversion, so that is the converted block's second
  // sample too.
  void FarEndSaysBlocks(const std::vector<std::int16_t>& secondSamples) {
    std::vector<std::int16_t> samples(secondSamples.size() * kSamplesPerBlock, 0);
    for (std::size_t b = 0; b < secondSamples.size(); ++b) samples[b * kSamplesPerBlock + 1] = secondSamples[b];
    FarEndSays(Le16Samples(samples));
  }
  // Records `blocks` whole blocks (and `extra` more time) and returns the
  // file's audio.
  std::vector<std::uint8_t> RecordBlocks(int blocks, pf::Duration extra = 0ms) {
    EXPECT_EQ(RecordLine("m.wav", kBlock), 0);
    pf::RunFor(blocks * 50ms + extra);
    EXPECT_EQ(wave_->RecordStop(), 0);
    const RecordedWav w = ReadRecordedWav(Path("m.wav"));
    EXPECT_TRUE(w.ok) << w.problem;
    return w.data;
  }
  std::vector<std::uint8_t> Blocks(int first, int count) const {
    return {said_.begin() + first * kBlock, said_.begin() + (first + count) * kBlock};
  }
};

TEST_F(RecordMeterTest, TheMeterIsTheSecondSampleOverTwoHundredFiftySix) {
  FarEndSaysBlocks({0, -256, -32768, 32767, 255, 256, -255, -511});
  wave_->MeterIn(CtlTrue);
  RecordBlocks(8);
  EXPECT_EQ(meters_, (std::vector<std::int16_t>{0, 1, 128, 127, 0, 1, 0, 1}));
}

TEST_F(RecordMeterTest, InBufferCarriesTheConvertedBlockAtItsEstimatedSizeAlsoWhilePaused) {
  // 8-bit mono from the default input: every converted block is twice the
  // recorded one.
  pf::sim::SimAudioConfig config;
  config.defaultInput = pf::sim::SimAudioSource::Tone(500, 0.5);
  pf::sim::ConfigureSimAudio(config);
  wave_->RecordPause();
  ASSERT_EQ(wave_->RecordStartX(0, u"", 8000, 8, 1, 8000), 0);
  pf::RunFor(3s);
  wave_->RecordStop();
  EXPECT_TRUE(meters_.empty());  // MeterIn is off
  ASSERT_EQ(inBuffers_.size(), 3u);
  for (const auto& b : inBuffers_) EXPECT_EQ(b.size(), 16000u);
  // A 500 Hz tone at half scale: the copy is not silence.
  std::int32_t peak = 0;
  for (std::size_t i = 0; i + 1 < inBuffers_[1].size(); i += 2)
    peak = std::max(peak, std::abs(static_cast<std::int16_t>(inBuffers_[1][i] | inBuffers_[1][i + 1] << 8) + 0));
  EXPECT_GT(peak, 12000);
}

TEST_F(RecordMeterTest, SilenceCuttingWritesWhatALoudBlockEndsAndDropsTheQuietTail) {
  struct Case {
    const char* name;
    std::vector<std::int16_t> seconds;  // second sample of each block
    std::int32_t threshold;
    pf::Duration extra;   // recorded past the last whole block
    int written;          // blocks in the file, from the first
  };
  const std::int16_t q = 0, loud = 20000;
  const std::vector<Case> cases = {
      {"ten quiet blocks", {q, q, q, q, q, q, q, q, q, q}, 0, 0ms, 4},
      {"quiet 1-9, loud 10, stop after 12", {q, q, q, q, q, q, q, q, q, loud, q, q}, 0, 0ms, 12},
      {"meter 5 is not louder than 5", {q, q, q, q, 5 * 256, q, q}, 5, 0ms, 4},
      {"meter 6 is", {q, q, q, q, 6 * 256, q, q}, 5, 0ms, 7},
      {"below zero every block is loud", {q, q, q, q, q, q, q, q}, -1, 0ms, 8},
      {"loud then nine quiet: four follow the loud one", {q, q, q, q, q, loud, q, q, q, q, q, q, q, q, q}, 0, 0ms,
       10},
      {"a quiet block cut off by the stop is dropped too", {q, q, q, q, q, q}, 0, 25ms, 4},
  };
  for (const Case& c : cases) {
    meters_.clear();
    FarEndSaysBlocks(c.seconds);
    wave_->MeterIn(CtlTrue);
    wave_->CutSilence(CtlTrue);
    wave_->CutSilenceVal(c.threshold);
    const auto data = RecordBlocks(static_cast<int>(c.seconds.size()), c.extra);
    EXPECT_EQ(data.size(), std::size_t{kBlock} * c.written) << c.name;
    EXPECT_EQ(data, Blocks(0, std::min<int>(c.written, static_cast<int>(c.seconds.size())))) << c.name;
    EXPECT_EQ(wave_->CutSilence(), CtlFalse) << c.name;
    EXPECT_EQ(wave_->MeterIn(), CtlTrue) << c.name;
    EXPECT_EQ(wave_->CutSilenceVal(), c.threshold) << c.name;
  }
}

TEST_F(RecordMeterTest, ALoudPartBlockAtTheStopStillFlushesWhatWasHeld) {
  // Six quiet blocks, then a loud sample 40 ms into the seventh: the stop
  // after 25 ms of it holds the loud one as its second sample.
  FarEndSaysBlocks({0, 0, 0, 0, 0, 0, 20000});
  wave_->MeterIn(CtlTrue);
  wave_->CutSilence(CtlTrue);
  const auto data = RecordBlocks(6, 25ms);
  ASSERT_EQ(data.size(), 6u * kBlock + 400);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), said_.begin()));
}

TEST_F(RecordMeterTest, WithoutTheMeterOnlyTheFirstFourBlocksAreWritten) {
  FarEndSaysBlocks({0, 0, 0, 0, 20000, 20000, 20000});
  wave_->CutSilence(CtlTrue);
  EXPECT_EQ(RecordBlocks(7), Blocks(0, 4));
}

TEST_F(RecordMeterTest, PropertiesTellTheContainerOnlyWhenTheyChange) {
  std::vector<std::string> changed;
  site_->AddPropertyListener([&](std::u16string_view name) { changed.emplace_back(name.begin(), name.end()); });
  wave_->MeterIn(CtlTrue);
  wave_->MeterIn(CtlTrue);
  wave_->MeterIn(static_cast<CtlBool>(1));  // another true, another value
  wave_->CutSilenceVal(0);
  wave_->CutSilenceVal(7);
  wave_->CutSilenceVal(7);
  wave_->CutSilence(CtlFalse);
  wave_->CutSilence(CtlTrue);
  EXPECT_EQ(changed, (std::vector<std::string>{"MeterIn", "MeterIn", "CutSilenceVal", "CutSilence"}));
  changed.clear();
  FarEndSays(PatternBytes(8000));
  ASSERT_EQ(RecordLine("p.wav", kBlock), 0);
  wave_->RecordStop();
  wave_->RecordStop();
  EXPECT_EQ(changed, std::vector<std::string>{"CutSilence"});
  EXPECT_EQ(wave_->MeterIn(), static_cast<CtlBool>(1));
  EXPECT_EQ(wave_->CutSilenceVal(), 7);
}

}  // namespace
}  // namespace corvane::testing

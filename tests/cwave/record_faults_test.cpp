// Every platform call of a recording failing once: the result or the Err
// events it gives, to the character, and nothing left allocated or open.
#include <gtest/gtest.h>

#include <sstream>

#include "corvane/platform/memory.h"
#include "corvane/platform/message_loop.h"
#include "corvane/testing/faults.h"
#include "corvane/text.h"
#include "tests/cwave/record_fixture.h"

namespace corvane::testing {
namespace {

namespace pf = corvane::platform;
namespace faults = corvane::platform::faults;
using namespace std::chrono_literals;

// The system's error number every armed call leaves, and its text.
constexpr std::uint32_t kLastError = EIO;
constexpr const char* kLastErrorText = "Input/output error";

// Where the description of an expected Err comes from.
enum class Text { kLastError, kWaveIn, kWaveOut, kNone };
struct ExpectedErr {
  const char* function;
  std::int32_t number;
  Text text;
};
// When the call is armed.
enum class Phase { kBeforeStart, kBeforeStop, kBeforePreScreenClose };

struct Case {
  const char* call;
  std::int64_t result;
  int skip;
  Phase phase;
  ResultCode start;
  ResultCode stop;
  std::vector<ExpectedErr> errs;
  // The file's audio: its size, taken from what the far end said from
  // `from` on; -1 when the file is not looked at.
  std::int64_t data = -1;
  std::size_t from = 0;
  bool preScreen = false;
  // InBuffer events expected; -1 when not counted.
  int analysed = -1;
};

class RecordFaultsTest : public RecordTest {
 protected:
  std::string Describe(const ExpectedErr& e) const {
    switch (e.text) {
      case Text::kLastError: return kLastErrorText;
      case Text::kWaveIn: return text::ToAnsi(wave_->WaveInErrText(e.number));
      case Text::kWaveOut: return text::ToAnsi(wave_->WaveOutErrText(e.number));
      case Text::kNone: break;
    }
    return {};
  }
  void RunAll(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      Run(c);
      NewControl();
    }
  }
  void Run(const Case& c) {
    SCOPED_TRACE(std::string(c.call) + " after " + std::to_string(c.skip));
    FarEndSays(PatternBytes(32000, 31));
    wave_->MeterIn(CtlTrue);
    if (c.preScreen) {
      ASSERT_EQ(wave_->PreScreenOpen(PcmFormat(8000, 16, 1), kLineOut), 0);
    }
    const auto arm = [&] { faults::Arm(c.call, c.result, 1, c.skip, kLastError); };
    if (c.phase == Phase::kBeforeStart) arm();
    EXPECT_EQ(RecordLine("f.wav", 800), c.start);
    pf::RunFor(200ms);
    if (c.phase == Phase::kBeforeStop) arm();
    EXPECT_EQ(wave_->RecordStop(), c.stop);
    if (c.phase == Phase::kBeforePreScreenClose) arm();
    EXPECT_EQ(wave_->PreScreenClose(), 0);
    pf::RunFor(100ms);

    std::ostringstream seen;
    for (const auto& e : errs_) seen << "\n  " << e.function << ", " << e.number << ", " << e.description;
    EXPECT_EQ(errs_.size(), c.errs.size()) << seen.str();
    for (std::size_t k = 0; k < std::min(errs_.size(), c.errs.size()); ++k) {
      EXPECT_EQ(errs_[k].function, c.errs[k].function) << k;
      EXPECT_EQ(errs_[k].number, c.errs[k].number) << k;
      if (c.errs[k].text != Text::kNone) {
        EXPECT_EQ(errs_[k].description, Describe(c.errs[k])) << k;
      }
    }
    if (c.analysed >= 0) {
      EXPECT_EQ(static_cast<int>(inBuffers_.size()), c.analysed);
      EXPECT_EQ(static_cast<int>(meters_.size()), c.analysed);
    }
    if (c.data >= 0) {
      const RecordedWav w = ReadRecordedWav(Path("f.wav"));
      EXPECT_TRUE(w.ok) << w.problem;
      EXPECT_EQ(w.dataSize, static_cast<std::uint32_t>(c.data));
      EXPECT_TRUE(w.data.size() + c.from <= said_.size() &&
                  std::equal(w.data.begin(), w.data.end(), said_.begin() + static_cast<std::ptrdiff_t>(c.from)));
    }
    wave_.reset();
    EXPECT_EQ(pf::MemLiveBlocks(), 0u);
    // Every file opened was closed (a failed open opened none).
    const int opened = faults::CallCount("mmioOpenA") - (std::string(c.call) == "mmioOpenA" ? 1 : 0);
    EXPECT_EQ(faults::CallCount("mmioClose"), opened);
  }
};

const ExpectedErr kNoDevice{"WindowProcIn:waveInUnprepareHeader", 5, Text::kWaveIn};
const char* const kConvertOut = "WindowProcIn:acmConvertOut";
const char* const kPreUnprepare = "PreScreenClose:waveOutUnprepareHeader";
const char* const kFmt = "WriteWaveFormatHeader:mmioCreateChunk:fmt chunk";
const char* const kWriteFormat = "WriteWaveFormatHeader:mmioWrite:Write format";
const char* const kFact = "WriteWaveFormatHeader:mmioCreateChunk:FACT";
const char* const kWriteFact = "WriteWaveFormatHeader:mmioWrite:Write fact";
const char* const kJumpRiff = "WriteWaveFormatHeader:mmioAscend:Jump Riff";
const char* const kData = "WriteWaveFormatHeader:mmioCreateChunk:Data Chunk";

TEST_F(RecordFaultsTest, StartSteps) {
  const std::vector<Case> cases = {
      // The format check; the stop then finds no device.
      {"waveInOpen", 4, 0, Phase::kBeforeStart, 4, 5, {kNoDevice, kNoDevice, kNoDevice}},
      {"mmioOpenA", 0, 0, Phase::kBeforeStart, -101, 5,
       {{"RecordACMStart:OpenFileIn", 0, Text::kLastError}, kNoDevice, kNoDevice, kNoDevice}},
      {"waveInOpen", 4, 1, Phase::kBeforeStart, 4, 5, {kNoDevice, kNoDevice, kNoDevice}},
      {"MemAlloc", 0, 0, Phase::kBeforeStart, 7, 0, {}},
      {"waveInPrepareHeader", 11, 1, Phase::kBeforeStart, 11, 0, {}},
      {"waveInAddBuffer", 11, 2, Phase::kBeforeStart, 11, 0, {}},
      {"waveInStart", 1, 0, Phase::kBeforeStart, 1, 0, {}},
      // Without the analysis stream the recording runs without meter and
      // InBuffer, and is written.
      {"acmStreamOpen", 512, 0, Phase::kBeforeStart, 0, 0,
       {{"OpenVisIn:acmConverIn:Can't open selected formats", 512, Text::kLastError}}, 3200, 0, false, 0},
      {"acmStreamSize", 11, 0, Phase::kBeforeStart, 0, 0, {{"OpenVisIn:acmStreamSize:", 11, Text::kLastError}},
       3200, 0, false, 0},
  };
  RunAll(cases);
}

TEST_F(RecordFaultsTest, HeaderSteps) {
  const std::vector<Case> cases = {
      // A failing step closes the file; each later step fails on the
      // closed handle with its own Err.
      {"mmioCreateChunk", 262, 0, Phase::kBeforeStart, 0, 0,
       {{kFmt, 262, Text::kLastError}, {kFmt, 5, Text::kLastError}, {kWriteFormat, -1, Text::kLastError},
        {kFact, 5, Text::kLastError}, {kWriteFact, -1, Text::kLastError}, {kJumpRiff, 5, Text::kLastError}, {kData, 5, Text::kLastError}}},
      {"mmioCreateChunk", 262, 1, Phase::kBeforeStart, 0, 0,
       {{kFmt, 262, Text::kLastError}, {kWriteFormat, -1, Text::kLastError}, {kFact, 5, Text::kLastError},
        {kWriteFact, -1, Text::kLastError}, {kJumpRiff, 5, Text::kLastError}, {kData, 5, Text::kLastError}}},
      {"mmioWrite", 10, 0, Phase::kBeforeStart, 0, 0,
       {{kWriteFormat, 10, Text::kLastError}, {kFact, 5, Text::kLastError}, {kWriteFact, -1, Text::kLastError}, {kJumpRiff, 5, Text::kLastError},
        {kData, 5, Text::kLastError}}},
      // Leaving the format chunk is not checked, and changes nothing here.
      {"mmioAscend", 262, 0, Phase::kBeforeStart, 0, 0, {}, 3200},
      {"mmioCreateChunk", 262, 2, Phase::kBeforeStart, 0, 0,
       {{kFact, 262, Text::kLastError}, {kWriteFact, -1, Text::kLastError}, {kJumpRiff, 5, Text::kLastError},
        {kData, 5, Text::kLastError}}},
      {"mmioWrite", 3, 1, Phase::kBeforeStart, 0, 0,
       {{kWriteFact, 3, Text::kLastError}, {kJumpRiff, 5, Text::kLastError}, {kData, 5, Text::kLastError}}},
      {"mmioAscend", 262, 1, Phase::kBeforeStart, 0, 0,
       {{kJumpRiff, 262, Text::kLastError}, {kData, 5, Text::kLastError}}},
      {"mmioCreateChunk", 262, 3, Phase::kBeforeStart, 0, 0, {{kData, 262, Text::kLastError}}},
  };
  RunAll(cases);
}

TEST_F(RecordFaultsTest, BlockSteps) {
  const std::vector<Case> cases = {
      // The analysis conversion of the first block.
      {"acmStreamSize", 11, 1, Phase::kBeforeStart, 0, 0,
       {{"acmConverIn:acmStreamSize", 11, Text::kLastError}, {kConvertOut, 11, Text::kWaveOut}}, 3200},
      {"MemAlloc", 0, 3, Phase::kBeforeStart, 0, 0, {}, 3200},
      {"acmStreamPrepareHeader", 11, 0, Phase::kBeforeStart, 0, 0,
       {{"acmConverIn:acmStreamPrepareHeader", 11, Text::kLastError},
        {"acmConverIn:acmStreamConvert", 514, Text::kLastError},
        {"acmConverIn:acmStreamUnprepareHeader", 514, Text::kLastError},
        {kConvertOut, 514, Text::kWaveOut}},
       3200},
      {"acmStreamConvert", 512, 0, Phase::kBeforeStart, 0, 0,
       {{"acmConverIn:acmStreamConvert", 512, Text::kLastError}, {kConvertOut, 512, Text::kWaveOut}}, 3200},
      {"acmStreamUnprepareHeader", 11, 0, Phase::kBeforeStart, 0, 0,
       {{"acmConverIn:acmStreamUnprepareHeader", 11, Text::kLastError}, {kConvertOut, 11, Text::kWaveOut}},
       3200},
      // Handing the first buffer back: it leaves the rotation, the other
      // two carry the recording on without a gap.
      {"waveInUnprepareHeader", 11, 0, Phase::kBeforeStart, 0, 0,
       {{"WindowProcIn:waveInUnprepareHeader", 11, Text::kWaveIn}}, 3200},
      {"waveInPrepareHeader", 11, 3, Phase::kBeforeStart, 0, 0,
       {{"WindowProcIn:waveInPrepareHeader", 11, Text::kWaveIn}, {"WindowProcIn:waveInAddBuffer", 34, Text::kWaveIn}},
       3200},
      {"waveInAddBuffer", 11, 3, Phase::kBeforeStart, 0, 0, {{"WindowProcIn:waveInAddBuffer", 11, Text::kWaveIn}},
       3200},
      // A failed audio write is not reported: the file holds what reached
      // it.
      {"mmioWrite", -1, 3, Phase::kBeforeStart, 0, 0, {}, 2400, 800},
      // The header update after the first block; the next one mends it.
      {"mmioWrite", -1, 4, Phase::kBeforeStart, 0, 0, {{"UpdateFileIn:mmioWrite", -1, Text::kLastError}}, 3200},
      {"mmioSeek", -1, 0, Phase::kBeforeStart, 0, 0, {{"UpdateFileIn:mmioSeek", -1, Text::kLastError}}, 3200},
      {"mmioFlush", 262, 0, Phase::kBeforeStart, 0, 0, {{"UpdateFileIn:mmioFlush", 262, Text::kLastError}}, 3200},
      // Not back at the end of the audio: the file is closed as it stands,
      // and stays a valid (empty) recording.
      {"mmioSeek", -1, 2, Phase::kBeforeStart, 0, 0, {{"UpdateFileIn:mmioSeek", -1, Text::kLastError}}, 0},
  };
  RunAll(cases);
}

TEST_F(RecordFaultsTest, StopSteps) {
  const std::vector<Case> cases = {
      // The result is the code of the failing device step; the file is
      // complete either way.
      {"waveInReset", 1, 0, Phase::kBeforeStop, 0, 1, {}, 3200},
      {"waveInStop", 1, 0, Phase::kBeforeStop, 0, 1, {}, 3200},
      {"waveInUnprepareHeader", 11, 0, Phase::kBeforeStop, 0, 0,
       {{"WindowProcIn:waveInUnprepareHeader", 11, Text::kWaveIn}}, 3200},
      // A device that did not close is closed by the control's end.
      {"waveInClose", 1, 0, Phase::kBeforeStop, 0, 1, {}, 3200},
      {"acmStreamReset", 11, 0, Phase::kBeforeStop, 0, 0, {}, 3200},
      {"acmStreamClose", 11, 0, Phase::kBeforeStop, 0, 0, {}, 3200},
      // Completing the file fails: the sizes written after the last block
      // still stand.
      {"mmioAscend", 262, 0, Phase::kBeforeStop, 0, 0, {}, 3200},
      {"mmioClose", 262, 0, Phase::kBeforeStop, 0, 0, {}, 3200},
  };
  RunAll(cases);
}

TEST_F(RecordFaultsTest, PreScreenSteps) {
  const std::vector<Case> cases = {
      // The echo of the first block.
      {"waveOutUnprepareHeader", 11, 0, Phase::kBeforeStart, 0, 0,
       {{"WindowProcIn:waveOutUnprepareHeader", 11, Text::kWaveOut}}, 3200, 0, true},
      {"waveOutPrepareHeader", 11, 0, Phase::kBeforeStart, 0, 0,
       {{"WindowProcIn:waveOutPrepareHeader", 11, Text::kWaveOut}, {"WindowProcIn:waveOutWrite", 34, Text::kWaveOut}},
       3200, 0, true},
      {"waveOutWrite", 11, 0, Phase::kBeforeStart, 0, 0, {{"WindowProcIn:waveOutWrite", 11, Text::kWaveOut}}, 3200,
       0, true},
      // The close: a reset that failed leaves the last echo queued, so its
      // header and the close are refused too (the close's text repeats the
      // unprepare's).
      {"waveOutReset", 11, 0, Phase::kBeforePreScreenClose, 0, 0,
       {{"PreScreenClose:waveOutReset", 11, Text::kLastError}, {kPreUnprepare, 33, Text::kNone},
        {kPreUnprepare, 33, Text::kNone}},
       3200, 0, true},
      {"waveOutUnprepareHeader", 11, 0, Phase::kBeforePreScreenClose, 0, 0, {{kPreUnprepare, 11, Text::kLastError}},
       3200, 0, true},
      {"waveOutClose", 11, 0, Phase::kBeforePreScreenClose, 0, 0, {{kPreUnprepare, 11, Text::kLastError}}, 3200, 0,
       true},
  };
  RunAll(cases);
}

}  // namespace
}  // namespace corvane::testing

#include <gtest/gtest.h>

#include <cstring>

#include "corvane/platform/memory.h"
#include "corvane/platform/message_loop.h"
#include "corvane/testing/faults.h"
#include "tests/cwave/record_fixture.h"

namespace corvane::testing {
namespace {

namespace pf = corvane::platform;
namespace faults = corvane::platform::faults;
using namespace std::chrono_literals;

std::vector<std::uint8_t> FormatBytes(const WaveFormat& f) {
  std::vector<std::uint8_t> out(sizeof f);
  std::memcpy(out.data(), &f, sizeof f);
  return out;
}

TEST_F(RecordTest, LineRecordingHoldsExactlyWhatTheFarEndSaidUpToTheStop) {
  // 800-byte buffers hold 50 ms. Stopping at a block boundary and in the
  // middle of a block, after every buffer has been filled more than once,
  // so a partly filled buffer would show stale bytes.
  struct Case {
    const char* name;
    pf::Duration stopAfter;
    std::size_t bytes;
  };
  for (const Case& c : {Case{"boundary.wav", 1000ms, 16000}, Case{"middle.wav", 1025ms, 16400}}) {
    FarEndSays(PatternBytes(64000, 3));
    ASSERT_EQ(RecordLine(c.name, 800), 0) << c.name;
    EXPECT_EQ(wave_->IsRecording(), CtlTrue);
    pf::RunFor(c.stopAfter);
    EXPECT_EQ(wave_->RecordStop(), 0) << c.name;
    EXPECT_EQ(wave_->IsRecording(), CtlFalse);
    const RecordedWav w = ReadRecordedWav(Path(c.name));
    ASSERT_TRUE(w.ok) << w.problem;
    ASSERT_EQ(w.dataSize, c.bytes) << c.name;
    EXPECT_TRUE(std::equal(w.data.begin(), w.data.end(), said_.begin())) << c.name;
    EXPECT_EQ(w.riffSize, 60 + c.bytes);
    EXPECT_EQ(w.fileSize, 68 + c.bytes);
    EXPECT_EQ(w.fmtSize, 28u);
    EXPECT_EQ(w.fmt, FormatBytes(PcmFormat(8000, 16, 1)));
    EXPECT_EQ(w.factSize, 4u);
    EXPECT_EQ(w.factFrames, c.bytes / 2);
    pf::RunFor(100ms);
  }
  EXPECT_EQ(doneRecords_, 2);
  EXPECT_TRUE(errs_.empty());
  EXPECT_EQ(pf::MemLiveBlocks(), 0u);
}

TEST_F(RecordTest, BuffersStillQueuedAtTheStopReachTheFileInOrder) {
  // Time passes without the message loop: three buffers are full or
  // partly full and none of their notifications was handled.
  FarEndSays(PatternBytes(64000, 4));
  ASSERT_EQ(RecordLine("queued.wav", 8000), 0);
  pf::Clock::AdvanceVirtualTo(pf::Clock::Now() + 1200ms);
  EXPECT_EQ(wave_->RecordStop(), 0);
  const RecordedWav w = ReadRecordedWav(Path("queued.wav"));
  ASSERT_TRUE(w.ok) << w.problem;
  ASSERT_EQ(w.dataSize, 19200u);
  EXPECT_TRUE(std::equal(w.data.begin(), w.data.end(), said_.begin()));
  // DoneRecord follows the stop, from the message loop.
  EXPECT_EQ(doneRecords_, 0);
  pf::RunFor(10ms);
  EXPECT_EQ(doneRecords_, 1);
  // The notifications still queued for the stopped device change nothing.
  EXPECT_EQ(ReadRecordedWav(Path("queued.wav")).dataSize, 19200u);
}

}  // namespace
}  // namespace corvane::testing

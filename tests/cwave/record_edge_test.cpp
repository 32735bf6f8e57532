// Starting, pausing and stopping recordings, and the file layout at its
// edges.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "corvane/error.h"
#include "corvane/platform/memory.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/sim_audio.h"
#include "corvane/testing/faults.h"
#include "corvane/text.h"
#include "tests/cwave/record_fixture.h"

namespace corvane::testing {
namespace {

namespace pf = corvane::platform;
namespace faults = corvane::platform::faults;
using namespace std::chrono_literals;

// The input that DefaultInputTone feeds. It serves the odd-length test, which checks byte counts
// only, so the sound itself need not be known.
constexpr std::int32_t kDefaultIn = 0;

// Copies the record's raw memory, so a comparison with a file's fmt chunk covers the extra bytes
// as well as the named fields.
std::vector<std::uint8_t> FormatBytes(const WaveFormat& f) {
  std::vector<std::uint8_t> out(sizeof f);
  std::memcpy(out.data(), &f, sizeof f);
  return out;
}

class RecordEdgeTest : public RecordTest {
 protected:
  // The default input says a tone.
  void DefaultInputTone() {
    // Starts from a default-constructed configuration, not the current one, so earlier settings
    // are not carried over into it.
    pf::sim::SimAudioConfig config;
    config.defaultInput = pf::sim::SimAudioSource::Tone(440, 0.5);
    pf::sim::ConfigureSimAudio(config);
  }
};

// The 68 bytes are the RIFF header (12), the fmt chunk (8 + 28), the fact chunk (8 + 4) and the
// data chunk's header (8). The RIFF size leaves out its own first 8 bytes, hence 60. The other
// tests here add their audio to these two bases.
TEST_F(RecordEdgeTest, AStopBeforeAnyAudioLeavesTheSixtyEightByteFile) {
  FarEndSays(PatternBytes(16000));
  ASSERT_EQ(RecordLine("empty.wav", 8000), 0);
  EXPECT_EQ(wave_->RecordStop(), 0);
  const RecordedWav w = ReadRecordedWav(Path("empty.wav"));
  ASSERT_TRUE(w.ok) << w.problem;
  EXPECT_EQ(w.fileSize, 68u);
  EXPECT_EQ(w.riffSize, 60u);
  EXPECT_EQ(w.fmtSize, 28u);
  EXPECT_EQ(w.factSize, 4u);
  EXPECT_EQ(w.factFrames, 0u);
  EXPECT_EQ(w.dataSize, 0u);
}

TEST_F(RecordEdgeTest, AnOddByteCountIsFollowedByOnePadByte) {
  DefaultInputTone();
  ASSERT_EQ(wave_->RecordStartX(kDefaultIn, WidePath("odd.wav"), 8000, 8, 1, 1001), 0);
  // At 8000 bytes a second, 0.150125 s gives 1201 bytes: one full buffer of 1001 and 200 bytes of
  // the next. The stop has to save that partly filled buffer too, or the count would be 1001.
  pf::RunFor(150125us);  // 1201 bytes of 8-bit mono
  ASSERT_EQ(wave_->RecordStop(), 0);
  const RecordedWav w = ReadRecordedWav(Path("odd.wav"));
  ASSERT_TRUE(w.ok) << w.problem;
  // The data size leaves the pad byte out, while the RIFF size and the file length count it: 60 +
  // 1201 + 1 = 1262 and 68 + 1201 + 1 = 1270.
  EXPECT_EQ(w.dataSize, 1201u);
  EXPECT_EQ(w.afterData, std::vector<std::uint8_t>{0});
  EXPECT_EQ(w.riffSize, 60u + 1201 + 1);
  EXPECT_EQ(w.fileSize, 68u + 1201 + 1);
  EXPECT_EQ(w.factFrames, 1201u);
}

TEST_F(RecordEdgeTest, AnExistingFileIsReplaced) {
  {
    // The old content is far longer than the new recording, so a file overwritten in place without
    // being cut would keep a tail and fail the size check. The inner scope closes the stream
    // before recording starts.
    std::ofstream old(Path("old.wav"), std::ios::binary);
    const auto junk = PatternBytes(100000, 9);
    old.write(reinterpret_cast<const char*>(junk.data()), static_cast<std::streamsize>(junk.size()));
  }
  FarEndSays(PatternBytes(16000));
  ASSERT_EQ(RecordLine("old.wav", 800), 0);
  // 100 ms at 16000 bytes a second is 1600 bytes, exactly two 800-byte buffers.
  pf::RunFor(100ms);
  ASSERT_EQ(wave_->RecordStop(), 0);
  const RecordedWav w = ReadRecordedWav(Path("old.wav"));
  ASSERT_TRUE(w.ok) << w.problem;
  EXPECT_EQ(w.fileSize, 68u + 1600);
  EXPECT_TRUE(std::equal(w.data.begin(), w.data.end(), said_.begin()));
}

TEST_F(RecordEdgeTest, TheFormatChunkIsTheWholeRecordWithItsExtraBytes) {
  FarEndSays(PatternBytes(16000));
  WaveFormat format = PcmFormat(8000, 16, 1);
  // Ten different non-zero values, so that a dropped, shifted or zeroed extra byte shows up in the
  // comparison.
  for (int i = 0; i < 10; ++i) format.xBytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  ASSERT_EQ(wave_->RecordStart(kLineIn, WidePath("x.wav"), format), 0);
  ASSERT_EQ(wave_->RecordStop(), 0);
  const RecordedWav w = ReadRecordedWav(Path("x.wav"));
  ASSERT_TRUE(w.ok) << w.problem;
  EXPECT_EQ(w.fmt, FormatBytes(format));
}

TEST_F(RecordEdgeTest, StartWhileRecordingIsRefusedAndLeavesTheRecordingAlone) {
  FarEndSays(PatternBytes(32000));
  ASSERT_EQ(RecordLine("first.wav", 800), 0);
  pf::RunFor(200ms);
  EXPECT_EQ(RecordLine("second.wav", 800), -202);
  // The single open is first.wav's: the refusal comes before the second file is touched.
  EXPECT_EQ(faults::CallCount("mmioOpenA"), 1);
  pf::RunFor(300ms);
  ASSERT_EQ(wave_->RecordStop(), 0);
  const RecordedWav w = ReadRecordedWav(Path("first.wav"));
  ASSERT_TRUE(w.ok) << w.problem;
  // 200 ms and 300 ms make 8000 bytes. Together with the comparison below, this shows that the
  // refused start left no gap in the running recording.
  ASSERT_EQ(w.dataSize, 8000u);
  EXPECT_TRUE(std::equal(w.data.begin(), w.data.end(), said_.begin()));
}

TEST_F(RecordEdgeTest, AnEmptyFileNameRecordsWithoutAFile) {
  FarEndSays(PatternBytes(16000));
  ASSERT_EQ(wave_->RecordStart(kLineIn, u"", PcmFormat(8000, 16, 1), 800), 0);
  // 500 ms is 8000 bytes, or ten blocks of 800.
  pf::RunFor(500ms);
  ASSERT_EQ(wave_->RecordStop(), 0);
  EXPECT_EQ(faults::CallCount("mmioOpenA"), 0);
  EXPECT_EQ(faults::CallCount("mmioWrite"), 0);
  EXPECT_EQ(faults::CallCount("mmioClose"), 0);
  // The analysis copy still reaches the host, block by block.
  ASSERT_EQ(inBuffers_.size(), 10u);
  EXPECT_TRUE(std::equal(inBuffers_[0].begin(), inBuffers_[0].end(), said_.begin()));
  EXPECT_TRUE(errs_.empty());
}

TEST_F(RecordEdgeTest, RecordStartXBuildsPcmAndFaultsOnOverflow) {
  FarEndSays(PatternBytes(16000));
  ASSERT_EQ(wave_->RecordStartX(kLineIn, WidePath("x.wav"), 8000, 16, 1, 8000), 0);
  ASSERT_EQ(wave_->RecordStop(), 0);
  const RecordedWav w = ReadRecordedWav(Path("x.wav"));
  ASSERT_TRUE(w.ok) << w.problem;
  WaveFormat expected = PcmFormat(8000, 16, 1);
  EXPECT_EQ(expected.nBlockAlign, 2);
  EXPECT_EQ(expected.nAvgBytesPerSec, 16000);
  EXPECT_EQ(w.fmt, FormatBytes(expected));

  // Channels or bits outside 16 bits, a block size past 16 bits, a byte rate
  // past 32 bits.
  struct Case {
    std::int32_t rate, bits, channels;
  };
  // The limits are those of signed integers. 32767 channels fit by themselves, but at 16 bits
  // their block is 65534 bytes, above 32767. The last rate fits 32 bits, but doubled for 2-byte
  // blocks it no longer does.
  for (const Case& c : {Case{8000, 16, 40000}, Case{8000, 70000, 1}, Case{8000, 16, 32767},
                        Case{0x7FFFFFFF, 16, 1}}) {
    EXPECT_THROW(wave_->RecordStartX(kLineIn, WidePath("y.wav"), c.rate, c.bits, c.channels, 8000),
                 OverflowError)
        << c.rate << " " << c.bits << " " << c.channels;
  }
  EXPECT_EQ(wave_->IsRecording(), CtlFalse);
  // The format check of the first start and its open; nothing after it.
  EXPECT_EQ(faults::CallCount("waveInOpen"), 2);
}

TEST_F(RecordEdgeTest, PauseOutlivesTheStopAndHoldsTheNextRecordingBack) {
  FarEndSays(PatternBytes(32000));
  // Pausing needs no open device here, unlike PlayPause, which returns 5 without one.
  EXPECT_EQ(wave_->RecordPause(), 0);
  ASSERT_EQ(RecordLine("paused.wav", 8000), 0);
  // Two full 8000-byte blocks arrive in this second. Both are metered but neither is written, so
  // the file's data stays empty.
  pf::RunFor(1s);
  ASSERT_EQ(wave_->RecordStop(), 0);
  EXPECT_EQ(wave_->IsPausedIn(), CtlTrue);
  EXPECT_EQ(ReadRecordedWav(Path("paused.wav")).dataSize, 0u);

  FarEndSays(PatternBytes(32000, 5));
  ASSERT_EQ(RecordLine("again.wav", 8000), 0);
  pf::RunFor(500ms);  // the first block comes while still paused
  EXPECT_EQ(wave_->RecordUnPause(), 0);
  EXPECT_EQ(wave_->IsPausedIn(), CtlFalse);
  pf::RunFor(500ms);
  ASSERT_EQ(wave_->RecordStop(), 0);
  const RecordedWav w = ReadRecordedWav(Path("again.wav"));
  ASSERT_TRUE(w.ok) << w.problem;
  ASSERT_EQ(w.dataSize, 8000u);
  // said_ now holds the second pattern. Its first 8000 bytes fell in the paused half second, so
  // the file begins at offset 8000.
  EXPECT_TRUE(std::equal(w.data.begin(), w.data.end(), said_.begin() + 8000));
  // Metering went on while paused.
  EXPECT_EQ(inBuffers_.size(), 4u);
}

TEST_F(RecordEdgeTest, ASecondStopReportsTheInvalidHandleThreeTimes) {
  FarEndSays(PatternBytes(16000));
  wave_->CutSilence(CtlTrue);
  ASSERT_EQ(RecordLine("twice.wav", 800), 0);
  pf::RunFor(100ms);
  EXPECT_EQ(wave_->RecordStop(), 0);
  EXPECT_TRUE(errs_.empty());
  EXPECT_EQ(wave_->CutSilence(), CtlFalse);
  // Switched on again to show that a stop clears the setting even when it fails.
  wave_->CutSilence(CtlTrue);
  // No fault is armed: the first stop already gave up the device, so each of the three unprepare
  // calls meets an invalid handle, and the stop returns that same code.
  EXPECT_EQ(wave_->RecordStop(), 5);
  ASSERT_EQ(errs_.size(), 3u);
  for (const auto& e : errs_) {
    EXPECT_EQ(e.function, "WindowProcIn:waveInUnprepareHeader");
    EXPECT_EQ(e.number, 5);
    EXPECT_EQ(e.description, text::ToAnsi(wave_->WaveInErrText(5)));
  }
  EXPECT_EQ(wave_->CutSilence(), CtlFalse);
  EXPECT_EQ(pf::MemLiveBlocks(), 0u);
}

TEST_F(RecordEdgeTest, BufferSizesThatCannotHoldAFrameAreRefused) {
  FarEndSays(PatternBytes(16000));
  // A 16-bit mono frame takes 2 bytes, so a size of 1 is refused just like zero and a negative
  // size. The counts below show that this happens before a file, memory or a header is involved.
  for (std::int32_t size : {0, -8000, 1}) {
    EXPECT_EQ(RecordLine("none.wav", size), 11) << size;
  }
  EXPECT_EQ(faults::CallCount("mmioOpenA"), 0);
  EXPECT_EQ(faults::CallCount("MemAlloc"), 0);
  EXPECT_EQ(faults::CallCount("waveInPrepareHeader"), 0);
}

TEST_F(RecordEdgeTest, TheFormatCheckComesFirst) {
  // 32 is WAVERR_BADFORMAT, for a format the line does not take; the 2 below is
  // MMSYSERR_BADDEVICEID, for a device that does not exist. Neither start gets as far as creating
  // f.wav.
  EXPECT_EQ(wave_->RecordStart(kLineIn, WidePath("f.wav"), PcmFormat(44100, 16, 2)), 32);
  EXPECT_EQ(wave_->RecordStart(7, WidePath("f.wav"), PcmFormat(8000, 16, 1)), 2);
  EXPECT_EQ(faults::CallCount("mmioOpenA"), 0);
}

TEST_F(RecordEdgeTest, AStartThatFailedAtTheDeviceIsReleasedByTheNextStart) {
  FarEndSays(PatternBytes(16000));
  // waveInStart fails after the file has been created, so this start leaves something behind. The
  // caller learns of it from the return value alone, without an Err event.
  faults::FailOnce("waveInStart", 4);
  EXPECT_EQ(RecordLine("failed.wav", 800), 4);
  EXPECT_EQ(wave_->IsRecording(), CtlFalse);
  EXPECT_TRUE(errs_.empty());
  ASSERT_EQ(RecordLine("next.wav", 800), 0);
  // The file of the failed start was completed before the new one was made.
  const RecordedWav failed = ReadRecordedWav(Path("failed.wav"));
  ASSERT_TRUE(failed.ok) << failed.problem;
  EXPECT_EQ(failed.fileSize, 68u);
  pf::RunFor(100ms);
  ASSERT_EQ(wave_->RecordStop(), 0);
  EXPECT_EQ(ReadRecordedWav(Path("next.wav")).dataSize, 1600u);
  EXPECT_EQ(pf::MemLiveBlocks(), 0u);
  // One close for the failed start, made by the start that followed it, and one for the recording
  // that was stopped.
  EXPECT_EQ(faults::CallCount("waveInClose"), 2);
}

TEST_F(RecordEdgeTest, DeInitAndDestructionEndARecordingAndCompleteItsFile) {
  FarEndSays(PatternBytes(32000));
  ASSERT_EQ(RecordLine("deinit.wav", 800), 0);
  // 225 ms is 3600 bytes: four full 800-byte buffers and 400 bytes of a fifth, which DeInit must
  // save as a stop would.
  pf::RunFor(225ms);
  EXPECT_EQ(wave_->DeInit(), 0);
  EXPECT_EQ(wave_->IsRecording(), CtlFalse);
  EXPECT_EQ(ReadRecordedWav(Path("deinit.wav")).dataSize, 3600u);
  ASSERT_EQ(wave_->Init(), 0);
  // Gives the ending of this recording a setting to clear, as a stop does.
  wave_->CutSilence(CtlTrue);
  ASSERT_EQ(RecordLine("gone.wav", 800), 0);
  pf::RunFor(100ms);
  int told = 0;
  // Added only now, so that the count covers the destruction and not the property changes of the
  // setup.
  site_->AddPropertyListener([&](std::u16string_view) { ++told; });
  wave_.reset();
  EXPECT_EQ(told, 0);  // nothing reaches the host from a control being destroyed
  pf::RunFor(100ms);
  const RecordedWav w = ReadRecordedWav(Path("gone.wav"));
  ASSERT_TRUE(w.ok) << w.problem;
  EXPECT_EQ(w.dataSize, 1600u);
  EXPECT_EQ(pf::MemLiveBlocks(), 0u);
  EXPECT_EQ(faults::CallCount("waveInClose"), 2);
}

}  // namespace
}  // namespace corvane::testing

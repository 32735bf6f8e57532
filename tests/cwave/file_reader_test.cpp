/*
 * Checks how the wave control reads good and broken files in two ways: PlayStart opens a file for
 * playing, and the details query opens it, reports its format and closes it. When a file cannot be
 * opened or read, PlayStart also records one event in errs_, while the query gives only its code.
 * Leftovers are found by comparing counts of opened and closed files and devices. Splitting names
 * and sizing buffers are tested on their own, without a control.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "corvane/arith.h"
#include "corvane/platform/memory.h"
#include "corvane/platform/mmsystem.h"
#include "corvane/testing/faults.h"
#include "corvane/text.h"
#include "tests/cwave/cwave_fixture.h"
#include "wave/buffer_size.h"

namespace corvane::testing {
namespace {

namespace pf = corvane::platform;
namespace faults = corvane::platform::faults;

// Init has to run before each test: until then the control reports IsPlaying as true, and the
// check in ExpectNothingLeft could not hold.
class WaveReaderTest : public CWaveTest {
 protected:
  void SetUp() override {
    CWaveTest::SetUp();
    ASSERT_EQ(wave_->Init(), 0);
  }
  // A failed start leaves neither buffers nor an open file behind.
  void ExpectNothingLeft() {
    EXPECT_EQ(pf::MemLiveBlocks(), 0u);
    EXPECT_EQ(faults::CallCount("mmioClose"), faults::CallCount("mmioOpenA"));
    EXPECT_EQ(wave_->IsPlaying(), CtlFalse);
  }
  ErrRecord OnlyErr() {
    EXPECT_EQ(errs_.size(), 1u);
    return errs_.empty() ? ErrRecord{} : errs_.front();
  }
};

// The 44 is 12 bytes of RIFF header and form, 8 of format chunk header, 16 of format fields and 8
// of data chunk header.
TEST_F(WaveReaderTest, CanonicalFileDataStartsAtByte44) {
  const auto data = PatternBytes(16000);
  const auto file = WritePcm("canon.wav", PcmFormat(8000, 16, 1), data);
  ASSERT_EQ(wave_->PlayStart(file), 0);
  // The data start is what a seek to second 0 moves the file to.
  EXPECT_EQ(wave_->FileSeekSec(0), 44);
  std::int32_t pct = 100;  // aims at the data size: outside the data
  EXPECT_EQ(wave_->FileSeek(pct), 0);
  EXPECT_EQ(pct, 8000);  // 16000 bytes of 2-byte blocks
  EXPECT_TRUE(RunUntilDonePlay());
  EXPECT_TRUE(errs_.empty());

  WaveFileDetails d;
  ASSERT_EQ(wave_->GetDetailsWaveFile(file, d), 0);
  EXPECT_EQ(d.wFormatTag, 1);
  EXPECT_EQ(d.nChannels, 1);
  EXPECT_EQ(d.nSamplesPerSec, 8000);
  EXPECT_EQ(d.nAvgBytesPerSec, 16000);
  EXPECT_EQ(d.nBlockAlign, 2);
  EXPECT_EQ(d.wBitsPerSample, 16);
  EXPECT_EQ(d.cbSize, 0);
  EXPECT_EQ(d.SecondsLength, 1);
}

struct BadFile {
  const char* name;
  std::vector<RiffChunk> chunks;
  const char* form;
  std::int32_t code;
  const char* step;
};

class WaveReaderBadFileTest : public WaveReaderTest, public ::testing::WithParamInterface<int> {};

// The code is 265 in every row, so the step text shows where reading stopped. The format chunk is
// looked for first and the data chunk only after it, which is why a data chunk placed ahead of the
// format counts as missing, with the same step as a file without one.
std::vector<BadFile> BadFiles() {
  const auto fmt = FormatBody(PcmFormat(8000, 16, 1));
  const auto data = PatternBytes(100);
  return {
      {"data_before_fmt", {{"data", data}, {"fmt ", fmt}}, "WAVE", 265,
       "mmioReadString:mmioDescend:Couldn't get data chunk"},
      {"other_form", {{"fmt ", fmt}, {"data", data}}, "AVI ", 265, "OpenFile:mmioDescendParent:Not wave file"},
      {"no_fmt", {{"LIST", data}, {"data", data}}, "WAVE", 265, "OpenFile:mmioDescend:Couldn't get format chunk"},
      {"no_data", {{"fmt ", fmt}, {"fact", {0, 0, 0, 0}}}, "WAVE", 265,
       "mmioReadString:mmioDescend:Couldn't get data chunk"},
  };
}

TEST_P(WaveReaderBadFileTest, RejectedAtItsStepWithItsEventAndClosed) {
  // Copies the row out, since the vector returned by BadFiles() is gone at the end of this
  // statement.
  const BadFile bad = BadFiles()[static_cast<std::size_t>(GetParam())];
  const auto file = WriteRiff(std::string(bad.name) + ".wav", bad.form, bad.chunks);
  EXPECT_EQ(wave_->PlayStart(file), bad.code) << bad.name;
  const ErrRecord e = OnlyErr();
  EXPECT_EQ(e.function, bad.step);
  EXPECT_EQ(e.number, bad.code);
  EXPECT_EQ(e.description, "");  // a missing chunk is no system error
  ExpectNothingLeft();

  // The details query reports the same result and raises nothing.
  errs_.clear();
  WaveFileDetails d;
  EXPECT_EQ(wave_->GetDetailsWaveFile(file, d), bad.code);
  EXPECT_TRUE(errs_.empty());
  EXPECT_EQ(faults::CallCount("mmioClose"), faults::CallCount("mmioOpenA"));
}

// The range must match the number of rows in BadFiles(): a fifth row would go untested, and a
// larger range would index past the end of the vector.
INSTANTIATE_TEST_SUITE_P(Files, WaveReaderBadFileTest, ::testing::Range(0, 4));

TEST_F(WaveReaderTest, MissingFileIsMinus101WithTheOpenEventOnlyWhenPlaying) {
  const auto file = WidePath("missing.wav");
  EXPECT_EQ(wave_->PlayStart(file), -101);
  const ErrRecord e = OnlyErr();
  EXPECT_EQ(e.function, "OpenFile:mmioOpen:Error opening input file");
  EXPECT_EQ(e.number, 0);
  EXPECT_EQ(e.description, "No such file or directory");  // the system's own text
  EXPECT_EQ(pf::MemLiveBlocks(), 0u);
  EXPECT_EQ(faults::CallCount("waveOutOpen"), 0);

  errs_.clear();
  WaveFileDetails d;
  EXPECT_EQ(wave_->GetDetailsWaveFile(file, d), -101);
  EXPECT_TRUE(errs_.empty());
}

TEST_F(WaveReaderTest, FailedFormatReadIsMinusOne) {
  const auto file = WritePcm("a.wav", PcmFormat(8000, 16, 1), PatternBytes(100));
  // The next mmioRead returns -1 with EIO as the system error: the first becomes the result code
  // and event number, the second the description.
  faults::FailOnce("mmioRead", -1, EIO);
  EXPECT_EQ(wave_->PlayStart(file), -1);
  const ErrRecord e = OnlyErr();
  EXPECT_EQ(e.function, "mmioReadString:mmioDescend:Error reading format");
  EXPECT_EQ(e.number, -1);
  EXPECT_EQ(e.description, "Input/output error");
  ExpectNothingLeft();
}

// A size of the caller's is allocated before the device is opened; one
// left to the control once the device has taken the format, and the
// device is closed again.
TEST_F(WaveReaderTest, FailedBufferAllocationReleasesEverything) {
  const auto file = WritePcm("a.wav", PcmFormat(8000, 16, 1), PatternBytes(100));
  for (std::int32_t size : {800, 0}) {
    SCOPED_TRACE(size);
    errs_.clear();
    faults::Reset();
    // The skip lets the first allocation succeed and fails the second, so a block is already held
    // when the start fails and must be given back.
    faults::Arm("MemAlloc", 0, 1, /*skip=*/1, /*lastError=*/ENOMEM);
    EXPECT_EQ(wave_->PlayStart(file, -1, size), 7);
    const ErrRecord e = OnlyErr();
    EXPECT_EQ(e.function, "OpenFile:MemAlloc:Couldn't allocate buffer");
    EXPECT_EQ(e.description, "Cannot allocate memory");
    EXPECT_EQ(faults::CallCount("waveOutOpen"), size == 0 ? 1 : 0);
    EXPECT_EQ(faults::CallCount("waveOutClose"), faults::CallCount("waveOutOpen"));
    ExpectNothingLeft();
  }
}

TEST_F(WaveReaderTest, FormatChunkLongerThan50BytesUsesItsStartAndSkipsTheRest) {
  WaveFormat f = PcmFormat(8000, 16, 1);
  // The 18 bytes up to and including cbSize plus 42 extra bytes make the 60-byte chunk, 10 bytes
  // more than the 50 in the test's name.
  f.cbSize = 42;
  auto fmt = FormatBody(f, 60);
  fmt[18] = 0xAB;  // first extra byte
  const auto data = PatternBytes(3000);
  const auto file = WriteRiff("long_fmt.wav", "WAVE", {{"fmt ", fmt}, {"data", data}});
  WaveFileDetails d;
  ASSERT_EQ(wave_->GetDetailsWaveFile(file, d), 0);
  EXPECT_EQ(d.cbSize, 42);
  EXPECT_EQ(d.nSamplesPerSec, 8000);
  // Data located after the skipped part: the header is 8 + 4 + 8 + 60 + 8.
  ASSERT_EQ(wave_->PlayStart(file), 0);
  EXPECT_EQ(wave_->FileSeekSec(0), 88);
  EXPECT_TRUE(RunUntilDonePlay());
}

TEST_F(WaveReaderTest, DetailsOfAnotherFileLeaveThePlayingFileAlone) {
  const auto playing = WritePcm("playing.wav", PcmFormat(8000, 16, 1), PatternBytes(8000));
  // The LIST chunk ahead of the format moves this file's data further in than byte 44, so the seek
  // below would show it if the query had overwritten the playing file's data start.
  const auto other = WriteRiff("other.wav", "WAVE",
                               {{"LIST", PatternBytes(10)}, {"fmt ", FormatBody(PcmFormat(44100, 16, 2))},
                                {"data", PatternBytes(1000)}});
  ASSERT_EQ(wave_->PlayStart(playing), 0);
  WaveFileDetails d;
  EXPECT_EQ(wave_->GetDetailsWaveFile(other, d), 0);
  EXPECT_EQ(d.nSamplesPerSec, 44100);
  // Both failing queries take the reader's error paths during the playback; they must close their
  // own file and not the playing one.
  EXPECT_EQ(wave_->GetDetailsWaveFile(WidePath("missing.wav"), d), -101);
  EXPECT_EQ(wave_->GetDetailsWaveFile(WriteRiff("bad.wav", "AVI ", {}), d), 265);
  // The playing file is still open where it was.
  EXPECT_EQ(wave_->FileSeekSec(0), 44);
  EXPECT_TRUE(RunUntilDonePlay());
  EXPECT_TRUE(errs_.empty());
}

TEST_F(WaveReaderTest, DetailsSplitThePathAtItsLastSlash) {
  const auto data = PatternBytes(30400);  // 1.9 seconds
  std::filesystem::create_directories(Path("folder/sub"));
  struct Case {
    std::string name;      // under the test's folder
    std::string fileName;  // what FileName should be
  };
  // A backslash is an ordinary character of a file name here.
  for (const Case& c : {Case{"folder/sub/tone.wav", "tone.wav"}, Case{"plain.wav", "plain.wav"},
                        Case{"back\\slash.wav", "back\\slash.wav"}}) {
    const auto file = WritePcm(c.name, PcmFormat(8000, 16, 1), data);
    const std::string full = Path(c.name);
    WaveFileDetails d;
    ASSERT_EQ(wave_->GetDetailsWaveFile(file, d), 0) << c.name;
    EXPECT_EQ(text::ToAnsi(d.FileName), c.fileName);
    EXPECT_EQ(text::ToAnsi(d.FilePath), full.substr(0, full.size() - c.fileName.size()));
    EXPECT_EQ(text::ToAnsi(d.FilePath).back(), '/');
    // 30400 bytes at 16000 a second is 1.9, cut to 1 rather than rounded to 2.
    EXPECT_EQ(d.SecondsLength, 1);
  }
}

TEST(SplitFileNameTest, LastElementOfASlashPath) {
  struct Case {
    std::u16string path, name;
  };
  // The name is what follows the last forward slash: all of the text when there is none, nothing
  // when the slash ends it. Backslashes do not split, so a drive path comes back whole.
  for (const Case& c : {Case{u"/tmp/x/prompt.wav", u"prompt.wav"}, Case{u"hello.wav", u"hello.wav"},
                        Case{u"/tmp/x/", u""}, Case{u"", u""}, Case{u"/", u""}, Case{u"a\\b/c\\d", u"c\\d"},
                        Case{u"C:\\sounds\\hello.wav", u"C:\\sounds\\hello.wav"}})
    EXPECT_EQ(SplitFileName(c.path), c.name) << text::ToAnsi(c.path);
}

TEST_F(WaveReaderTest, DetailsXCopiesEveryFieldAndZeroesThemOnFailure) {
  std::filesystem::create_directories(Path("x"));
  const auto file = WritePcm("x/y.wav", PcmFormat(22050, 8, 1), PatternBytes(44100));
  std::int16_t tag = 9, ch = 9, align = 9, bits = 9, cb = 9;
  std::int32_t rate = 9, avg = 9, secs = 9;
  std::u16string name = u"?", path = u"?";
  ASSERT_EQ(wave_->GetDetailsWaveFileX(file, tag, ch, rate, avg, align, bits, cb, name, path, secs), 0);
  EXPECT_EQ(std::vector<std::int32_t>({tag, ch, rate, avg, align, bits, cb, secs}),
            std::vector<std::int32_t>({1, 1, 22050, 22050, 1, 8, 0, 2}));
  EXPECT_EQ(name, u"y.wav");
  EXPECT_EQ(text::ToAnsi(path), Path("x/"));

  // The variables still hold the first file's values here, so the zeros and empty names below can
  // only come from the failing call.
  EXPECT_EQ(wave_->GetDetailsWaveFileX(WidePath("none.wav"), tag, ch, rate, avg, align, bits, cb, name, path, secs),
            -101);
  EXPECT_EQ(std::vector<std::int32_t>({tag, ch, rate, avg, align, bits, cb, secs}), std::vector<std::int32_t>(8, 0));
  EXPECT_EQ(name, u"");
  EXPECT_EQ(path, u"");
}

TEST_F(WaveReaderTest, DetailsOfAFormatWithoutByteRateFaultAndCloseTheFile) {
  WaveFormat f = PcmFormat(8000, 16, 1);
  f.nAvgBytesPerSec = 0;
  std::filesystem::create_directories(Path("dir"));
  const auto file = WritePcm("dir/zero.wav", f, PatternBytes(100));
  WaveFileDetails d;
  // The length in seconds is data bytes divided by the byte rate, here 100 / 0. By then the name
  // has been split off, but nSamplesPerSec is still 0 although the header says 8000, so after this
  // fault the details are only partly filled.
  EXPECT_THROW(wave_->GetDetailsWaveFile(file, d), DivisionByZeroError);
  EXPECT_EQ(d.FileName, u"zero.wav");
  EXPECT_EQ(d.nSamplesPerSec, 0);
  EXPECT_EQ(faults::CallCount("mmioClose"), faults::CallCount("mmioOpenA"));
}

TEST_F(WaveReaderTest, EmptyNameTouchesNothing) {
  WaveFileDetails d;
  d.nChannels = 7;
  // The result is 0, as for success, so 0 alone does not tell a caller that the details were
  // filled.
  EXPECT_EQ(wave_->GetDetailsWaveFile(u"", d), 0);
  EXPECT_EQ(d.nChannels, 7);
  EXPECT_EQ(faults::CallCount("mmioOpenA"), 0);
}

// The size is rate x block x channels / 10, cut down to a multiple of the block. For 44100 Hz
// 16-bit stereo that is 44100 x 4 x 2 / 10 = 35280; the 4-byte block already holds both channels,
// so the buffer lasts 0.2 seconds, while mono gets 0.1.
TEST(PlayBufferSizeTest, ATenthOfASecondInWholeBlocksWithChannelsCountedTwice) {
  EXPECT_EQ(PlayBufferSize(PcmFormat(8000, 16, 1)), 1600);
  EXPECT_EQ(PlayBufferSize(PcmFormat(44100, 16, 2)), 35280);
  EXPECT_EQ(PlayBufferSize(PcmFormat(22050, 8, 1)), 2205);
  EXPECT_EQ(PlayBufferSize(PcmFormat(11025, 16, 1)), 2204);  // 2205 rounded down to whole blocks
  WaveFormat zero = PcmFormat(8000, 16, 1);
  zero.nBlockAlign = 0;
  EXPECT_THROW(PlayBufferSize(zero), DivisionByZeroError);
  WaveFormat huge = PcmFormat(8000, 16, 1);
  // 2^30 x 2 is 2^31, one more than a signed 32-bit integer holds.
  huge.nSamplesPerSec = 0x40000000;
  EXPECT_THROW(PlayBufferSize(huge), OverflowError);
}

// A buffer size left to the control is worked out once the device has
// taken the format, so its arithmetic faults only for a format the device
// plays: IMA ADPCM stereo at 96 kHz in 16 KiB blocks, whose rate x block x
// channels passes 2^31. The device opened for it is closed again.
TEST_F(WaveReaderTest, ComputedBufferSizeFaultFailsTheStartAndReleasesEverything) {
  WaveFormat f;
  f.wFormatTag = static_cast<std::int16_t>(pf::WAVE_FORMAT_IMA_ADPCM);
  f.nChannels = 2;
  f.nSamplesPerSec = 96000;
  f.nAvgBytesPerSec = 96000;
  // 96000 x 16384 is 1572864000 and still fits in 32 signed bits; the second channel doubles it to
  // 3145728000, which does not.
  f.nBlockAlign = 16384;
  f.wBitsPerSample = 4;
  f.cbSize = 2;
  // Each channel starts the block with 4 header bytes that carry one sample, and two channels at 4
  // bits fill one byte per frame: 16384 - 8 bytes plus 1 gives 16377 frames. The count has to
  // agree with the block size, or the format is refused before any buffer size is worked out.
  const std::int16_t framesPerBlock = (16384 - 8) + 1;
  std::memcpy(f.xBytes, &framesPerBlock, 2);
  const auto file = WriteRiff("huge_blocks.wav", "WAVE", {{"fmt ", FormatBody(f, 20)}, {"data", PatternBytes(100)}});
  std::int32_t device = -1, size = 0;
  EXPECT_THROW(wave_->PlayStart(file, device, size), OverflowError);
  ExpectNothingLeft();
  EXPECT_EQ(faults::CallCount("waveOutOpen"), 1);
  EXPECT_EQ(faults::CallCount("waveOutClose"), 1);
  // The control is not left half-started, and with a size of its own the
  // same file plays.
  size = 800;
  EXPECT_EQ(wave_->PlayStart(file, device, size), 0);
  EXPECT_TRUE(RunUntilDonePlay());
}

}  // namespace
}  // namespace corvane::testing

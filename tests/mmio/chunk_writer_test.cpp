// The chunk writer as the wave control's recorder uses it: RIFF/WAVE with a
// 28-byte "fmt ", an empty "fact" and a "data" chunk whose sizes are fixed
// on ascent, with a pad byte after odd data.
#include <gtest/gtest.h>

#include "corvane/platform/mmio.h"
#include "corvane/testing/faults.h"
#include "support/platform_fixture.h"
#include "tests/mmio/file_support.h"

namespace corvane::platform {
namespace {

using testing::ReadWholeFile;
using testing::TempFolder;
using testing::U32At;

// Writes chunks through the mmio calls into a temporary folder, then reads the finished file back
// whole and compares its length and header fields with sums worked out by hand. WriteRecording
// makes a complete file, leaving each inner chunk before the next begins and the RIFF chunk last.
// The other tests stop partway, use a read-only handle or inject a failure, to show what the file
// holds when that sequence is not completed.
class MmioChunkWriter : public corvane::testing::PlatformTest {
 protected:
  TempFolder folder_;
};

// The file-size check made before closing in ProvisionalSizesStandUntilTheAscent depends on
// MMIO_ALLOCBUF, which holds small writes in memory.
constexpr std::uint32_t kCreateFlags = MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF;

// The recorder's 28-byte format record: 8 kHz 16-bit mono, cbSize 0.
std::vector<std::uint8_t> FormatRecord28() {
  // Little-endian fields: 0x1F40 is 8000 samples a second and 0x3E80 is 16,000 bytes a second, at
  // 2 bytes a sample.
  std::vector<std::uint8_t> f = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};
  f.resize(28, 0);
  f[18] = 0xAB;  // an extra byte written as it stands
  return f;
}

// Writes a file the recorder's way; returns the results of every step.
std::vector<MMRESULT> WriteRecording(const std::string& path, const std::vector<std::uint8_t>& audio,
                                     std::size_t writeSize) {
  std::vector<MMRESULT> results;
  MMIOINFO info{};
  HMMIO h = mmioOpenA(path.c_str(), &info, kCreateFlags);
  // An ASSERT cannot be used here because it returns without a value, and this function returns a
  // vector.
  EXPECT_NE(h, 0u) << info.wErrorRet;
  MMCKINFO riff{}, sub{};
  riff.fccType = mmioStringToFOURCCA("WAVE", 0);
  results.push_back(mmioCreateChunk(h, &riff, MMIO_CREATERIFF));
  sub.ckid = mmioStringToFOURCCA("fmt", 0);
  sub.cksize = 28;
  results.push_back(mmioCreateChunk(h, &sub, 0));
  const auto format = FormatRecord28();
  EXPECT_EQ(mmioWrite(h, reinterpret_cast<const char*>(format.data()), 28), 28);
  results.push_back(mmioAscend(h, &sub, 0));
  sub.ckid = mmioStringToFOURCCA("fact", 0);
  // Nothing is written into this chunk, so its ascent has to turn the declared 28 into 0.
  sub.cksize = 28;
  results.push_back(mmioCreateChunk(h, &sub, 0));
  results.push_back(mmioAscend(h, &sub, 0));
  sub.ckid = mmioStringToFOURCCA("data", 0);
  results.push_back(mmioCreateChunk(h, &sub, 0));
  for (std::size_t at = 0; at < audio.size(); at += writeSize) {
    // The last piece may be short: 20,001 bytes in pieces of 333 make 60 full writes and one of
    // 21.
    const auto n = static_cast<std::int32_t>(std::min(writeSize, audio.size() - at));
    EXPECT_EQ(mmioWrite(h, reinterpret_cast<const char*>(audio.data() + at), n), n);
  }
  // The data chunk is left before the RIFF chunk, because its pad byte counts towards the RIFF
  // size.
  results.push_back(mmioAscend(h, &sub, 0));
  results.push_back(mmioAscend(h, &riff, 0));
  results.push_back(mmioClose(h, 0));
  return results;
}

TEST_F(MmioChunkWriter, SizesAreFixedAndOddDataIsPadded) {
  ASSERT_TRUE(folder_.ok());
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8000}, std::size_t{20001}}) {
    SCOPED_TRACE(n);
    const std::string path = folder_.File("rec.wav");
    std::vector<std::uint8_t> audio(n);
    for (std::size_t i = 0; i < n; ++i) audio[i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (MMRESULT r : WriteRecording(path, audio, 333)) EXPECT_EQ(r, 0u);

    const auto file = ReadWholeFile(path);
    const std::size_t pad = n & 1;
    // Before the audio come the RIFF header and form type (12), fmt (8 + 28), the empty fact (8)
    // and the data header (8), 64 in all. The RIFF size leaves out its own 8 bytes, and the data
    // size leaves out the pad: 7 bytes of audio give a file of 72, a RIFF size of 64 and a data
    // size of 7.
    ASSERT_EQ(file.size(), 64 + n + pad);
    EXPECT_EQ(U32At(file, 0), FOURCC_RIFF);
    EXPECT_EQ(U32At(file, 4), 56 + n + pad);
    EXPECT_EQ(U32At(file, 8), MakeFourCC('W', 'A', 'V', 'E'));
    EXPECT_EQ(U32At(file, 12), MakeFourCC('f', 'm', 't', ' '));
    EXPECT_EQ(U32At(file, 16), 28u);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 20, file.begin() + 48), FormatRecord28());
    EXPECT_EQ(U32At(file, 48), MakeFourCC('f', 'a', 'c', 't'));
    EXPECT_EQ(U32At(file, 52), 0u);
    EXPECT_EQ(U32At(file, 56), MakeFourCC('d', 'a', 't', 'a'));
    EXPECT_EQ(U32At(file, 60), n);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 64, file.begin() + 64 + static_cast<std::ptrdiff_t>(n)), audio);
    if (pad) {
      EXPECT_EQ(file.back(), 0);
    }
  }
}

TEST_F(MmioChunkWriter, ProvisionalSizesStandUntilTheAscent) {
  // Before the data chunk is left, the header holds what was declared: RIFF
  // size 0 and data size 28, as the recorder's file shows while it runs.
  const std::string path = folder_.File("open.wav");
  MMIOINFO info{};
  HMMIO h = mmioOpenA(path.c_str(), &info, kCreateFlags);
  ASSERT_NE(h, 0u);
  MMCKINFO riff{}, sub{};
  riff.fccType = mmioStringToFOURCCA("WAVE", 0);
  ASSERT_EQ(mmioCreateChunk(h, &riff, MMIO_CREATERIFF), 0u);
  EXPECT_EQ(riff.ckid, FOURCC_RIFF);
  EXPECT_EQ(riff.dwDataOffset, 8u);
  EXPECT_EQ(riff.dwFlags, MMIO_DIRTY);
  sub.ckid = mmioStringToFOURCCA("data", 0);
  sub.cksize = 28;
  ASSERT_EQ(mmioCreateChunk(h, &sub, 0), 0u);
  EXPECT_EQ(sub.dwDataOffset, 20u);
  EXPECT_EQ(mmioWrite(h, "abc", 3), 3);
  // Buffered: nothing has reached the file yet.
  EXPECT_EQ(ReadWholeFile(path).size(), 0u);
  // Closing writes out the buffer but does not stand in for an ascent: 20 bytes of headers and 3
  // of data, with no pad byte and the sizes as declared.
  ASSERT_EQ(mmioClose(h, 0), 0u);
  const auto file = ReadWholeFile(path);
  ASSERT_EQ(file.size(), 23u);
  EXPECT_EQ(U32At(file, 4), 0u);
  EXPECT_EQ(U32At(file, 16), 28u);
}

TEST_F(MmioChunkWriter, AnExistingFileIsReplaced) {
  const std::string path = folder_.File("old.wav");
  testing::WriteWholeFile(path, std::vector<std::uint8_t>(5000, 0x55));
  for (MMRESULT r : WriteRecording(path, {1, 2}, 2)) EXPECT_EQ(r, 0u);
  // 64 bytes of headers and 2 of audio; anything left of the old 5000 bytes would make it longer.
  EXPECT_EQ(ReadWholeFile(path).size(), 66u);
}

TEST_F(MmioChunkWriter, ChunksCannotBeCreatedInAFileOpenForReading) {
  const std::string path = folder_.File("ro.wav");
  testing::WriteWholeFile(path, std::vector<std::uint8_t>(16, 0));
  HMMIO h = mmioOpenA(path.c_str(), nullptr, MMIO_READ);
  ASSERT_NE(h, 0u);
  MMCKINFO ck{};
  ck.ckid = mmioStringToFOURCCA("data", 0);
  EXPECT_EQ(mmioCreateChunk(h, &ck, 0), MMIOERR_CANNOTWRITE);
  EXPECT_EQ(mmioWrite(h, "x", 1), -1);
  // The flag marks the size as needing to be rewritten, which makes the ascent attempt a write
  // that this handle does not allow.
  ck.dwFlags = MMIO_DIRTY;
  EXPECT_EQ(mmioAscend(h, &ck, 0), MMIOERR_CANNOTWRITE);
  EXPECT_EQ(mmioCreateChunk(h, &ck, MMIO_CREATERIFF | MMIO_CREATELIST), MMSYSERR_INVALFLAG);
  EXPECT_EQ(mmioCreateChunk(h, nullptr, 0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(mmioClose(h, 0), 0u);
  EXPECT_EQ(ReadWholeFile(path), std::vector<std::uint8_t>(16, 0));
}

TEST_F(MmioChunkWriter, AFailedWriteIsReportedAndTheSizeShowsWhatReachedTheFile) {
  const std::string path = folder_.File("fail.wav");
  HMMIO h = mmioOpenA(path.c_str(), nullptr, kCreateFlags);
  ASSERT_NE(h, 0u);
  MMCKINFO ck{};
  ck.ckid = mmioStringToFOURCCA("data", 0);
  ASSERT_EQ(mmioCreateChunk(h, &ck, 0), 0u);
  EXPECT_EQ(mmioWrite(h, "abcd", 4), 4);
  // Armed for one call, which returns -1 without doing its work, so "efgh" stays out of the file
  // and later calls run normally.
  faults::FailOnce("mmioWrite", -1);
  EXPECT_EQ(mmioWrite(h, "efgh", 4), -1);
  faults::FailOnce("mmioCreateChunk", MMIOERR_CANNOTWRITE);
  MMCKINFO other{};
  EXPECT_EQ(mmioCreateChunk(h, &other, 0), MMIOERR_CANNOTWRITE);
  ASSERT_EQ(mmioAscend(h, &ck, 0), 0u);
  EXPECT_EQ(ck.cksize, 4u);
  ASSERT_EQ(mmioClose(h, 0), 0u);
  // The 8-byte header and "abcd"; neither failed call added anything.
  EXPECT_EQ(ReadWholeFile(path).size(), 12u);
}

}  // namespace
}  // namespace corvane::platform

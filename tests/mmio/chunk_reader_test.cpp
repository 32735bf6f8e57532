// Reading RIFF files, hostile ones included: every case ends with the
// standard code and no read leaves the file or the caller's buffer.
#include <gtest/gtest.h>

#include "corvane/platform/mmio.h"
#include "support/platform_fixture.h"
#include "tests/mmio/file_support.h"
#include "tests/mmio/wave_reading.h"

namespace corvane::platform {
namespace {

using testing::ReadWaveLayout;
using testing::RiffBytes;
using testing::TempFolder;
using testing::WriteWholeFile;

// Builds small RIFF files byte by byte, opens them through the mmio calls and checks the codes,
// sizes and positions that come back. Make gives each file a new number in the test's own folder,
// so cases do not overwrite one another. The table test leaves the walk to ReadWaveLayout and
// compares where it stopped, while the other two call the mmio functions themselves and follow the
// position step by step.
class MmioChunkReader : public corvane::testing::PlatformTest {
 protected:
  std::string Make(const std::vector<std::uint8_t>& bytes) {
    const std::string path = folder_.File("f" + std::to_string(count_++) + ".wav");
    WriteWholeFile(path, bytes);
    return path;
  }
  TempFolder folder_;
  int count_ = 0;
};

// A result of 0 goes with an empty failedStep; otherwise failedStep names the step that stopped
// the walk. dataSize is compared just for results of 0, so failing rows leave it 0.
struct HostileCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  MMRESULT result;
  const char* failedStep;
  std::uint32_t dataSize;  // when the data chunk is found
};

TEST_F(MmioChunkReader, WaveLayoutsAndHostileFiles) {
  // The 36 is the form type (4), the whole fmt chunk (8 + 16) and the data header (8); the 4 bytes
  // of audio come on top.
  const auto canonical = RiffBytes().Tag("RIFF").U32(36 + 4).Tag("WAVE").PcmFormat(1, 8000, 16).Tag("data").U32(4).Raw(4, 7).bytes();
  // The sizes near 2^32 check that offsets do not wrap. The JUNK data starts at 44 and its size,
  // padded to even, is 2^32 - 8; in 32 bits the sum would be 36, the JUNK header again, and the
  // search would go round without end.
  const HostileCase cases[] = {
      {"canonical", canonical, 0, "", 4},
      {"zero-length file", {}, MMIOERR_CHUNKNOTFOUND, "riff", 0},
      {"header cut short", RiffBytes().Tag("RIFF").Raw(2).bytes(), MMIOERR_CHUNKNOTFOUND, "riff", 0},
      {"RIFF without form type", RiffBytes().Tag("RIFF").U32(4).bytes(), MMIOERR_CHUNKNOTFOUND, "riff", 0},
      {"other form type", RiffBytes().Tag("RIFF").U32(4).Tag("AVI ").bytes(), MMIOERR_CHUNKNOTFOUND, "riff", 0},
      {"not RIFF at all", RiffBytes().Tag("JUNK").U32(4).Tag("WAVE").bytes(), MMIOERR_CHUNKNOTFOUND, "riff", 0},
      {"no fmt chunk", RiffBytes().Tag("RIFF").U32(16).Tag("WAVE").Tag("data").U32(0).bytes(), MMIOERR_CHUNKNOTFOUND,
       "fmt", 0},
      {"data before fmt",
       RiffBytes().Tag("RIFF").U32(40).Tag("WAVE").Tag("data").U32(4).Raw(4).PcmFormat(1, 8000, 16).bytes(),
       MMIOERR_CHUNKNOTFOUND, "data", 0},
      {"fmt truncated by the end of the file", RiffBytes().Tag("RIFF").U32(36).Tag("WAVE").Tag("fmt ").U32(16).Raw(6).bytes(),
       MMIOERR_CHUNKNOTFOUND, "data", 0},
      {"data size past the end of the file",
       RiffBytes().Tag("RIFF").U32(1000).Tag("WAVE").PcmFormat(1, 8000, 16).Tag("data").U32(100000).Raw(10).bytes(), 0, "",
       100000},
      {"chunk before data sized near 2^32",
       RiffBytes().Tag("RIFF").U32(0xFFFFFFF0u).Tag("WAVE").PcmFormat(1, 8000, 16).Tag("JUNK").U32(0xFFFFFFF7u).Raw(8)
           .Tag("data").U32(2).Raw(2).bytes(),
       MMIOERR_CHUNKNOTFOUND, "data", 0},
      {"fmt sized near 2^32", RiffBytes().Tag("RIFF").U32(100).Tag("WAVE").Tag("fmt ").U32(0xFFFFFFFEu).Raw(16).bytes(),
       MMIOERR_CANNOTSEEK, "ascend", 0},
      {"RIFF smaller than its contents",
       RiffBytes().Tag("RIFF").U32(4 + 24).Tag("WAVE").PcmFormat(1, 8000, 16).Tag("data").U32(2).Raw(2).bytes(),
       MMIOERR_CHUNKNOTFOUND, "data", 0},
      {"extra chunks, odd one padded, tiny LIST skipped",
       RiffBytes().Tag("RIFF").U32(4 + 10 + 24 + 10 + 12).Tag("WAVE").Tag("LIST").U32(2).Raw(2).PcmFormat(2, 44100, 16)
           .Tag("bext").U32(1).Raw(2).Tag("data").U32(3).Raw(4).bytes(),
       0, "", 3},
      {"odd data at the end without its pad byte",
       RiffBytes().Tag("RIFF").U32(4 + 24 + 8 + 1).Tag("WAVE").PcmFormat(1, 8000, 8).Tag("data").U32(1).Raw(1).bytes(), 0,
       "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto w = ReadWaveLayout(Make(c.bytes));
    EXPECT_EQ(w.result, c.result);
    EXPECT_STREQ(w.failedStep, c.failedStep);
    if (c.result == 0) {
      EXPECT_EQ(w.dataSize, c.dataSize);
      // A successful walk must leave the position on the first byte of audio, ready to be read.
      EXPECT_EQ(w.positionAfter, static_cast<std::int32_t>(w.dataOffset));
    }
  }
}

TEST_F(MmioChunkReader, DescentFillsTheRecordAndPositionsAtTheData) {
  const auto path = Make(RiffBytes().Tag("RIFF").U32(4 + 24 + 12).Tag("WAVE").PcmFormat(1, 8000, 16).Tag("data").U32(4)
                             .U16(0x1234).U16(0x5678).bytes());
  HMMIO h = mmioOpenA(path.c_str(), nullptr, MMIO_READ);
  ASSERT_NE(h, 0u);
  MMCKINFO riff{};
  ASSERT_EQ(mmioDescend(h, &riff, nullptr, 0), 0u);  // whatever chunk is here
  EXPECT_EQ(riff.ckid, FOURCC_RIFF);
  EXPECT_EQ(riff.fccType, MakeFourCC('W', 'A', 'V', 'E'));
  EXPECT_EQ(riff.dwDataOffset, 8u);
  // dwDataOffset counts from the form type at 8, but the descent has read those four bytes too, so
  // the position is 12.
  EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), 12);
  MMCKINFO fmt{};
  ASSERT_EQ(mmioDescend(h, &fmt, &riff, 0), 0u);
  EXPECT_EQ(fmt.ckid, MakeFourCC('f', 'm', 't', ' '));
  EXPECT_EQ(fmt.cksize, 16u);
  EXPECT_EQ(fmt.dwDataOffset, 20u);
  // Ascending without reading skips the rest of the chunk.
  ASSERT_EQ(mmioAscend(h, &fmt, 0), 0u);
  // The fmt data starts at 20 and has 16 bytes, so the next header is at 36.
  EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), 36);
  MMCKINFO data{};
  data.ckid = mmioStringToFOURCCA("data", 0);
  ASSERT_EQ(mmioDescend(h, &data, &riff, MMIO_FINDCHUNK), 0u);
  // Reads stop at the end of the file, not at the caller's count.
  char buf[16];
  std::memset(buf, 0x11, sizeof buf);
  EXPECT_EQ(mmioRead(h, buf, 3), 3);
  // One of the four data bytes is left, so asking for ten gives one. The read after it gives 0,
  // not an error.
  EXPECT_EQ(mmioRead(h, buf + 3, 10), 1);
  EXPECT_EQ(mmioRead(h, buf, 10), 0);
  EXPECT_EQ(static_cast<std::uint8_t>(buf[4]), 0x11);  // nothing written past what was read
  // The search resumes from the current position: nothing more to find.
  MMCKINFO again = data;
  // The data header starts at 36, so a search from 44 has already passed it.
  ASSERT_EQ(mmioSeek(h, 44, SEEK_SET), 44);
  EXPECT_EQ(mmioDescend(h, &again, &riff, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
  EXPECT_EQ(mmioDescend(h, &again, &riff, MMIO_FINDCHUNK | MMIO_FINDRIFF), MMSYSERR_INVALFLAG);
  EXPECT_EQ(mmioDescend(h, nullptr, &riff, 0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(mmioAscend(h, &again, 1), MMSYSERR_INVALFLAG);
  EXPECT_EQ(mmioClose(h, 0), 0u);
}

TEST_F(MmioChunkReader, ReadsLargerThanTheBufferAndAfterSeeksReturnTheFileBytes) {
  std::vector<std::uint8_t> bytes(100000);
  // 31 * 256 is a multiple of 256, so without i >> 8 the pattern would repeat every 256 bytes and
  // data from a wrong block could pass.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + (i >> 8));
  const auto path = Make(bytes);
  MMIOINFO info{};
  info.cchBuffer = 1000;
  HMMIO h = mmioOpenA(path.c_str(), &info, MMIO_READ | MMIO_ALLOCBUF);
  ASSERT_NE(h, 0u);
  std::vector<char> got(100000);
  std::size_t at = 0;
  // Mixed sizes: within the buffer, across it, far larger than it.
  for (std::int32_t n : {3, 997, 1, 5000, 12, 40000, 999, 1000, 1001}) {
    ASSERT_EQ(mmioRead(h, got.data() + at, n), n);
    at += static_cast<std::size_t>(n);
  }
  ASSERT_EQ(mmioSeek(h, 77777, SEEK_SET), 77777);
  // The vector has 22,223 bytes left from here, so the read must stop at the end of the file
  // although 30,000 are asked for.
  ASSERT_EQ(mmioRead(h, got.data() + 77777, 30000), 100000 - 77777);
  // The sizes above add up to 49,013, short of 77,777, so the two compared stretches do not
  // overlap.
  EXPECT_EQ(std::memcmp(got.data(), bytes.data(), at), 0);
  EXPECT_EQ(std::memcmp(got.data() + 77777, bytes.data() + 77777, 100000 - 77777), 0);
  EXPECT_EQ(mmioClose(h, 0), 0u);
}

}  // namespace
}  // namespace corvane::platform

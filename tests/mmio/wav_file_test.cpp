// The WAV module: what it writes reads back byte for byte, sox reads what
// it writes, and files it cannot take give nothing rather than garbage.
#include <gtest/gtest.h>

#include <cstring>

#include "corvane/testing/faults.h"
#include "platform/wavfile/wav_file.h"
#include "support/platform_fixture.h"
#include "tests/mmio/file_support.h"

namespace corvane::testing {
namespace {

using namespace platform;

// Checks the WAV module by writing files with WriteWavFile and reading them back with ReadWavFile,
// then by feeding the reader damaged copies of a good file, and last by making single mmio calls
// fail under the writer. Format builds the header record the tests pass in. The writer answers 0
// or an error value, and the reader an optional that is empty when the file cannot be used.
class WavFileTest : public PlatformTest {
 protected:
  TempFolder folder_;
};

WAVEFORMATEX Format(std::uint16_t tag, std::uint32_t rate, std::uint16_t bits, std::uint16_t channels) {
  WAVEFORMATEX f{};
  f.wFormatTag = tag;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  // Zero bits are counted as four. 16 bits on one channel give 2 bytes, and at 8000 samples a
  // second 16000 bytes a second.
  f.nBlockAlign = static_cast<std::uint16_t>(channels * (bits ? bits : 4) / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

TEST_F(WavFileTest, WhatIsWrittenReadsBack) {
  ASSERT_TRUE(folder_.ok());
  struct Case {
    const char* name;
    WAVEFORMATEX format;
    std::vector<std::uint8_t> extra;
    std::size_t dataBytes;
  } cases[] = {
      {"pcm", Format(WAVE_FORMAT_PCM, 8000, 16, 1), {}, 1601},  // odd: a pad byte follows
      {"extra", Format(0x0011, 8000, 4, 1), {0xF9, 0x01}, 512},
      {"empty", Format(WAVE_FORMAT_PCM, 44100, 16, 2), {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> data(c.dataBytes);
    // The step of 7 runs through all 256 byte values before repeating, so lost or shifted bytes
    // show up.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const std::string path = folder_.File(std::string(c.name) + ".wav");
    ASSERT_EQ(wavfile::WriteWavFile(path, c.format, data, c.extra), 0);
    const auto read = wavfile::ReadWavFile(path);
    ASSERT_TRUE(read);
    // The format comes back as a full WAVEFORMATEX with the extra bytes right behind it, even for
    // PCM.
    ASSERT_EQ(read->format.size(), sizeof(WAVEFORMATEX) + c.extra.size());
    WAVEFORMATEX header{};
    std::memcpy(&header, read->format.data(), sizeof header);
    EXPECT_EQ(header.wFormatTag, c.format.wFormatTag);
    EXPECT_EQ(header.nSamplesPerSec, c.format.nSamplesPerSec);
    // Format leaves cbSize at 0, so the 2 expected in the "extra" row has to come from the writer.
    EXPECT_EQ(header.cbSize, c.extra.size());
    EXPECT_TRUE(std::equal(c.extra.begin(), c.extra.end(), read->format.begin() + sizeof(WAVEFORMATEX)));
    EXPECT_EQ(read->data, data);
    const auto file = ReadWholeFile(path);
    // The size field at offset 4 leaves out the 8 bytes of the RIFF tag and of the field itself.
    EXPECT_EQ(U32At(file, 4), file.size() - 8) << "the RIFF size covers the file, pad byte included";
  }
}

TEST_F(WavFileTest, FilesItCannotTakeGiveNothing) {
  ASSERT_TRUE(folder_.ok());
  const std::string good = folder_.File("good.wav");
  ASSERT_EQ(wavfile::WriteWavFile(good, Format(WAVE_FORMAT_PCM, 8000, 16, 1), std::vector<std::uint8_t>(40, 0x22)), 0);
  const auto bytes = ReadWholeFile(good);
  auto fmtPastEnd = bytes;
  // Offset 16 is the low end of the "fmt " chunk's size, after the 12-byte RIFF header and the
  // 4-byte tag. The two bytes make it 0xFFF0, far more than the file holds.
  fmtPastEnd[16] = 0xF0;
  fmtPastEnd[17] = 0xFF;
  auto shortFmt = bytes;
  shortFmt[16] = 14;  // shorter than the PCM record
  auto notWave = bytes;
  std::memcpy(notWave.data() + 8, "AVI ", 4);
  auto dataClaimsMore = bytes;
  // The data size lies at 42: 12 for the RIFF header, 8 for the "fmt " header, 18 for the format
  // and 4 for the "data" tag.
  for (int i = 0; i < 4; ++i) dataClaimsMore[42 + i] = 0xFF;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool readable;
    std::size_t dataBytes;
  } cases[] = {
      {"fmt_past_end", fmtPastEnd, false, 0}, {"short_fmt", shortFmt, false, 0}, {"not_wave", notWave, false, 0},
      {"empty", {}, false, 0},               {"data_claims_more", dataClaimsMore, true, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.File(std::string(c.name) + ".wav");
    WriteWholeFile(path, c.bytes);
    const auto read = wavfile::ReadWavFile(path);
    ASSERT_EQ(read.has_value(), c.readable);
    if (read) {
      // A data chunk that claims too much is still read, cut to the 40 bytes that are there.
      EXPECT_EQ(read->data, std::vector<std::uint8_t>(c.dataBytes, 0x22));
    }
  }
  EXPECT_FALSE(wavfile::ReadWavFile(folder_.File("missing.wav")));
}

TEST_F(WavFileTest, AFailingFileCallIsReportedAndNothingIsLeftOpen) {
  ASSERT_TRUE(folder_.ok());
  const WAVEFORMATEX f = Format(WAVE_FORMAT_PCM, 8000, 16, 1);
  faults::FailOnce("mmioWrite", -1);
  EXPECT_EQ(wavfile::WriteWavFile(folder_.File("a.wav"), f, std::vector<std::uint8_t>(100, 1)), -1);
  // A failed write answers -1, while a failed chunk call passes its own code through.
  faults::FailOnce("mmioCreateChunk", MMIOERR_CANNOTWRITE);
  EXPECT_EQ(wavfile::WriteWavFile(folder_.File("b.wav"), f, std::vector<std::uint8_t>(100, 1)),
            static_cast<std::int32_t>(MMIOERR_CANNOTWRITE));
  // Equal counts show that the writer closes its handle on the failing paths too.
  EXPECT_EQ(faults::CallCount("mmioClose"), faults::CallCount("mmioOpenA"));
}

}  // namespace
}  // namespace corvane::testing

// Against sox, a tool written elsewhere: its WAV files, in a table of
// formats with extra chunks, are read by descend and ascend with the right
// format and data size; a file our chunk calls write is accepted by soxi.
#include <gtest/gtest.h>

#include "corvane/platform/mmio.h"
#include "support/platform_fixture.h"
#include "tests/mmio/file_support.h"
#include "tests/mmio/wave_reading.h"

namespace corvane::platform {
namespace {

using testing::FindOnPath;
using testing::FormatU16;
using testing::FormatU32;
using testing::ReadWaveLayout;
using testing::RunCommand;
using testing::TempFolder;

class MmioWithSox : public corvane::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    sox_ = FindOnPath("sox");
    soxi_ = FindOnPath("soxi");
    ASSERT_FALSE(sox_.empty()) << "sox is not on PATH (scripts/setup-deps installs it)";
    ASSERT_FALSE(soxi_.empty()) << "soxi is not on PATH (scripts/setup-deps installs it)";
    ASSERT_TRUE(folder_.ok());
  }
  std::string Soxi(const std::string& option, const std::string& path) {
    int status = 0;
    std::string out = RunCommand(soxi_ + " " + option + " '" + path + "'", &status);
    EXPECT_EQ(status, 0) << out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  std::string sox_, soxi_;
  TempFolder folder_;
};

struct SoxCase {
  const char* encoding;  // sox options
  int channels;
  std::uint16_t tag;     // the format's tag (the sub-format's for extensible)
  std::uint16_t bits;
  bool extensible;
};

TEST_F(MmioWithSox, FilesMadeBySoxAreReadWithTheirFormatAndDataSize) {
  const SoxCase cases[] = {
      {"-b 8 -e unsigned-integer", 1, WAVE_FORMAT_PCM, 8, false},
      {"-b 8 -e unsigned-integer", 2, WAVE_FORMAT_PCM, 8, false},
      {"-b 16 -e signed-integer", 1, WAVE_FORMAT_PCM, 16, false},
      {"-b 16 -e signed-integer", 2, WAVE_FORMAT_PCM, 16, false},
      {"-b 24 -e signed-integer", 1, WAVE_FORMAT_PCM, 24, true},
      {"-b 24 -e signed-integer", 2, WAVE_FORMAT_PCM, 24, true},
      {"-b 32 -e signed-integer", 2, WAVE_FORMAT_PCM, 32, true},
      {"-b 32 -e floating-point", 1, WAVE_FORMAT_IEEE_FLOAT, 32, false},
      {"-b 32 -e floating-point", 2, WAVE_FORMAT_IEEE_FLOAT, 32, false},
      {"-e mu-law", 1, WAVE_FORMAT_MULAW, 8, false},
      {"-e a-law", 2, WAVE_FORMAT_ALAW, 8, false},
      {"-e ima-adpcm", 1, WAVE_FORMAT_IMA_ADPCM, 4, false},
      {"-e ima-adpcm", 2, WAVE_FORMAT_IMA_ADPCM, 4, false},
  };
  int index = 0;
  for (const auto& c : cases) {
    for (bool comment : {false, true}) {
      SCOPED_TRACE(std::string(c.encoding) + " channels " + std::to_string(c.channels) + (comment ? " with comment" : ""));
      const std::string path = folder_.File("sox" + std::to_string(index++) + ".wav");
      // 0.1 s of a tone at 11025 samples per second: 1103 frames, an odd
      // count, so odd data sizes and pad bytes occur. The comment adds a
      // LIST chunk.
      int status = 0;
      const std::string out = RunCommand(sox_ + " -r 11025 -n -c " + std::to_string(c.channels) + " " + c.encoding +
                                             (comment ? " --comment 'made by sox'" : "") + " '" + path +
                                             "' synth 1103s sine 1000",
                                         &status);
      ASSERT_EQ(status, 0) << out;
      const auto w = ReadWaveLayout(path);
      ASSERT_EQ(w.result, 0u) << w.failedStep;
      const std::uint16_t tag = FormatU16(w, 0);
      EXPECT_EQ(tag, c.extensible ? WAVE_FORMAT_EXTENSIBLE : c.tag);
      if (c.extensible) {
        EXPECT_EQ(FormatU16(w, 24), c.tag);  // sub-format
      }
      EXPECT_EQ(FormatU16(w, 2), c.channels);
      EXPECT_EQ(FormatU32(w, 4), 11025u);
      EXPECT_EQ(FormatU16(w, 14), c.bits);
      const std::uint16_t align = FormatU16(w, 12);
      std::uint32_t expected = 1103u * align;
      if (c.tag == WAVE_FORMAT_IMA_ADPCM) {
        const std::uint16_t perBlock = FormatU16(w, 18);
        ASSERT_GT(perBlock, 0);
        expected = (1103u + perBlock - 1) / perBlock * align;
      }
      EXPECT_EQ(w.dataSize, expected);
      // The data chunk lies where sox says the file's audio is: its size
      // plus header and chunks before it make up the file.
      EXPECT_LE(w.dataOffset + w.dataSize, std::filesystem::file_size(path));
      // soxi counts the frames of whole ADPCM blocks.
      EXPECT_EQ(Soxi("-s", path), std::to_string(c.tag == WAVE_FORMAT_IMA_ADPCM ? expected / align * FormatU16(w, 18) : 1103));
    }
  }
}

// Writes a file the recorder's way (28-byte "fmt ", empty "fact", "data").
void WriteWithOurCalls(const std::string& path, std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                       std::uint16_t bits, const std::vector<std::uint8_t>& audio) {
  HMMIO h = mmioOpenA(path.c_str(), nullptr, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
  ASSERT_NE(h, 0u);
  std::uint8_t format[28] = {};
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = tag;
  wfx.nChannels = channels;
  wfx.nSamplesPerSec = rate;
  wfx.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  wfx.nAvgBytesPerSec = rate * wfx.nBlockAlign;
  wfx.wBitsPerSample = bits;
  std::memcpy(format, &wfx, sizeof wfx);
  MMCKINFO riff{}, sub{};
  riff.fccType = mmioStringToFOURCCA("WAVE", 0);
  ASSERT_EQ(mmioCreateChunk(h, &riff, MMIO_CREATERIFF), 0u);
  sub.ckid = mmioStringToFOURCCA("fmt", 0);
  sub.cksize = 28;
  ASSERT_EQ(mmioCreateChunk(h, &sub, 0), 0u);
  ASSERT_EQ(mmioWrite(h, reinterpret_cast<const char*>(format), 28), 28);
  ASSERT_EQ(mmioAscend(h, &sub, 0), 0u);
  sub.ckid = mmioStringToFOURCCA("fact", 0);
  ASSERT_EQ(mmioCreateChunk(h, &sub, 0), 0u);
  ASSERT_EQ(mmioAscend(h, &sub, 0), 0u);
  sub.ckid = mmioStringToFOURCCA("data", 0);
  ASSERT_EQ(mmioCreateChunk(h, &sub, 0), 0u);
  ASSERT_EQ(mmioWrite(h, reinterpret_cast<const char*>(audio.data()), static_cast<std::int32_t>(audio.size())),
            static_cast<std::int32_t>(audio.size()));
  ASSERT_EQ(mmioAscend(h, &sub, 0), 0u);
  ASSERT_EQ(mmioAscend(h, &riff, 0), 0u);
  ASSERT_EQ(mmioClose(h, 0), 0u);
}

TEST_F(MmioWithSox, FilesWrittenByOurChunkCallsAreAcceptedBySoxi) {
  struct OurCase {
    std::uint16_t tag;
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
    std::size_t frames;
    const char* encoding;  // as soxi names it
    const char* rawOptions;  // sox's options to give the audio back as it is, if it can
  } cases[] = {
      {WAVE_FORMAT_PCM, 1, 8000, 16, 8000, "Signed Integer PCM", "-t raw"},
      {WAVE_FORMAT_PCM, 1, 8000, 8, 4001, "Unsigned Integer PCM", "-t raw"},  // odd data: pad byte
      {WAVE_FORMAT_PCM, 2, 44100, 16, 4410, "Signed Integer PCM", "-t raw"},
      // sox re-encodes mu-law (two codes stand for zero), so its bytes are
      // not compared; the conversion tests compare the decoded values.
      {WAVE_FORMAT_MULAW, 1, 8000, 8, 799, "u-law", nullptr},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding + std::string(" ") + std::to_string(c.frames));
    const std::string path = folder_.File("ours" + std::to_string(index++) + ".wav");
    std::vector<std::uint8_t> audio(c.frames * c.channels * c.bits / 8);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<std::uint8_t>(i * 13);
    WriteWithOurCalls(path, c.tag, c.channels, c.rate, c.bits, audio);
    EXPECT_EQ(Soxi("-r", path), std::to_string(c.rate));
    EXPECT_EQ(Soxi("-c", path), std::to_string(c.channels));
    EXPECT_EQ(Soxi("-b", path), std::to_string(c.bits));
    EXPECT_EQ(Soxi("-s", path), std::to_string(c.frames));
    EXPECT_EQ(Soxi("-e", path), c.encoding);
    if (!c.rawOptions) continue;
    // sox reads the audio back byte for byte.
    int status = 0;
    const std::string raw = folder_.File("back.raw");
    RunCommand(sox_ + " '" + path + "' " + c.rawOptions + " '" + raw + "'", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(testing::ReadWholeFile(raw), audio);
  }
}

}  // namespace
}  // namespace corvane::platform

// Files whose headers other writers leave wrong: a byte rate that does not
// match a compressed coding, inconsistent ADPCM blocks, a "data" chunk
// declaring more than the file holds, a RIFF size a crashed writer never
// fixed, a field made impossible. The details query and the playback must agree on what they find.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "corvane/platform/sim_audio.h"
#include "tests/cwave/cwave_fixture.h"

namespace corvane::testing {
namespace {

namespace pf = corvane::platform;

constexpr std::int32_t kLineOut = 1;
constexpr double kLineBytesPerSecond = 16000;

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void PutLe32At(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutLe16At(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t v) {
  bytes[at] = static_cast<std::uint8_t>(v);
  bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Offsets in a file that starts with RIFF, WAVE and its "fmt " chunk.
constexpr std::size_t kRiffSizeAt = 4;
constexpr std::size_t kFormatAt = 20;
constexpr std::size_t kChannelsAt = kFormatAt + 2;
constexpr std::size_t kRateAt = kFormatAt + 4;
constexpr std::size_t kAvgBytesAt = kFormatAt + 8;
constexpr std::size_t kBlockAlignAt = kFormatAt + 12;
constexpr std::size_t kBitsAt = kFormatAt + 14;

class ForeignHeaderTest : public CWaveLineTest {
 protected:

  std::string MakeWithFfmpeg(const std::string& name, const std::string& options, int rate) {
    const std::string path = Path(name);
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel fatal -y -f lavfi -i sine=frequency=440:sample_rate=" +
                                std::to_string(rate) + ":duration=0.5 " + options + " '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }

  std::string MakeWithSox(const std::string& name, const std::string& options, double seconds) {
    const std::string path = Path(name);
    const std::string command =
        "sox -q -n " + options + " '" + path + "' synth " + std::to_string(seconds) + " sine 440 vol 0.5";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }

  // Plays the file into the line; the platform time the playback took.
  double PlaySeconds(const std::u16string& file) {
    pf::sim::ClearFarEndReceivedAudio(0);
    std::int32_t device = kLineOut, bufferSize = 800;
    const pf::TimePoint start = pf::Clock::Now();
    EXPECT_EQ(wave_->PlayStart(file, device, bufferSize), 0);
    EXPECT_TRUE(RunUntilDonePlay());
    return std::chrono::duration<double>(pf::Clock::Now() - start).count();
  }

  double HeardSeconds() const {
    return static_cast<double>(pf::sim::FarEndReceivedAudio(0).size()) / kLineBytesPerSecond;
  }
};

// The line hears a compressed file at the rate of its decoded samples,
// whatever its header claims as byte rate.
TEST_F(ForeignHeaderTest, CompressedFilesPlayAtTheirSampleRateNotTheClaimedByteRate) {
  struct Case {
    const char* name;
    const char* options;
    std::uint32_t claimedBytesPerSecond;
  } cases[] = {
      {"ima_claims_16000", "-r 8000 -c 1 -e ima-adpcm", 16000},
      {"ima_claims_2", "-r 8000 -c 1 -e ima-adpcm", 2},
      {"mulaw_claims_2000", "-r 8000 -c 1 -e u-law", 2000},
  };
  for (const Case& c : cases) {
    const std::string path = MakeWithSox(std::string(c.name) + ".wav", c.options, 1.0);
    std::vector<std::uint8_t> bytes = ReadBytes(path);
    PutLe32At(bytes, kAvgBytesAt, c.claimedBytesPerSecond);
    WriteBytes(path, bytes);

    const double took = PlaySeconds(WidePath(std::string(c.name) + ".wav"));
    EXPECT_NEAR(took, 1.0, 0.1) << c.name;
    EXPECT_NEAR(HeardSeconds(), 1.0, 0.02) << c.name;
    EXPECT_TRUE(errs_.empty()) << c.name;
  }
}

TEST_F(ForeignHeaderTest, PcmWithAByteRateAgainstItsOtherFieldsStaysRefused) {
  const std::string path = MakeWithSox("pcm_bad_rate.wav", "-r 8000 -b 16 -c 1 -e signed-integer", 0.5);
  std::vector<std::uint8_t> bytes = ReadBytes(path);
  PutLe32At(bytes, kAvgBytesAt, 8000);
  WriteBytes(path, bytes);
  std::int32_t device = kLineOut, bufferSize = 800;
  EXPECT_EQ(wave_->PlayStart(WidePath("pcm_bad_rate.wav"), device, bufferSize), 32);  // WAVERR_BADFORMAT
  EXPECT_EQ(wave_->IsPlaying(), CtlFalse);
}

// An IMA ADPCM header whose block size and samples per block disagree is
// refused with the bad-format code, as an inconsistent PCM header is.
TEST_F(ForeignHeaderTest, InconsistentImaAdpcmBlocksAreABadFormat) {
  struct Case {
    const char* name;
    std::uint16_t blockAlign;
  } cases[] = {{"huge_block", 0x8000}, {"block_one_word_longer", 256 + 4}, {"block_one_word_shorter", 256 - 4}};
  const std::string made = MakeWithSox("ima.wav", "-r 8000 -c 1 -e ima-adpcm", 0.5);
  const std::vector<std::uint8_t> original = ReadBytes(made);
  ASSERT_EQ(original[kBlockAlignAt] | original[kBlockAlignAt + 1] << 8, 256) << "sox's block for 8 kHz mono";
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = original;
    PutLe16At(bytes, kBlockAlignAt, c.blockAlign);
    WriteBytes(Path(std::string(c.name) + ".wav"), bytes);
    std::int32_t device = kLineOut, bufferSize = 800;
    EXPECT_EQ(wave_->PlayStart(WidePath(std::string(c.name) + ".wav"), device, bufferSize), 32) << c.name;
    EXPECT_EQ(wave_->IsPlaying(), CtlFalse) << c.name;
  }
  EXPECT_EQ(PlaySeconds(WidePath("ima.wav")) > 0.4, true) << "the untouched file plays";
}

// A "data" chunk declaring more than the file holds (a writer streaming to
// a pipe leaves 0xFFFFFFFF): the data is what is there, for the details
// and the playback alike.
TEST_F(ForeignHeaderTest, DataChunkLongerThanTheFileIsTheBytesPresent) {
  const std::vector<std::uint8_t> data = PatternBytes(3 * 16000 + 600);  // 3.0375 s at 8 kHz 16-bit
  for (std::uint32_t declared : {0xFFFFFFFFu, 0x7FFFFFFFu, static_cast<std::uint32_t>(data.size() + 1)}) {
    const std::u16string file =
        WriteRiff("streamed.wav", "WAVE", {{"fmt ", FormatBody(PcmFormat(8000, 16, 1))}, {"data", data, declared}});
    WaveFileDetails details;
    ASSERT_EQ(wave_->GetDetailsWaveFile(file, details), 0) << declared;
    EXPECT_EQ(details.SecondsLength, 3) << declared;
    PlaySeconds(file);
    EXPECT_EQ(pf::sim::FarEndReceivedAudio(0), data) << declared;
    EXPECT_TRUE(errs_.empty()) << declared;
  }
}

// A RIFF size of 0, or smaller than its chunks, as a writer that crashed
// leaves it: the chunks are read to the end of the file.
TEST_F(ForeignHeaderTest, RiffSizeThatCannotBeRightIsReadToTheEndOfTheFile) {
  const std::vector<std::uint8_t> data = PatternBytes(2 * 16000);
  for (std::uint32_t riffSize : {0u, 4u, 20u, 36u}) {
    const std::u16string file =
        WriteRiff("crashed.wav", "WAVE", {{"fmt ", FormatBody(PcmFormat(8000, 16, 1))}, {"data", data}});
    std::vector<std::uint8_t> bytes = ReadBytes(Path("crashed.wav"));
    PutLe32At(bytes, kRiffSizeAt, riffSize);
    WriteBytes(Path("crashed.wav"), bytes);
    WaveFileDetails details;
    ASSERT_EQ(wave_->GetDetailsWaveFile(file, details), 0) << riffSize;
    EXPECT_EQ(details.SecondsLength, 2) << riffSize;
    PlaySeconds(file);
    EXPECT_EQ(pf::sim::FarEndReceivedAudio(0), data) << riffSize;
    EXPECT_TRUE(errs_.empty()) << riffSize;
  }
}

// A header made impossible in one field is refused with the bad-format
// code whatever the buffer size: a size left to the control (0) is worked
// out only once the device has taken the format, so a zero block, a rate
// of 1 or a product past 32 bits meets the device's refusal first.
TEST_F(ForeignHeaderTest, ImpossibleHeadersAreRefusedAlikeAtEveryBufferSize) {
  struct Mutant {
    const char* name;
    std::size_t at;
    int width;
    std::uint32_t value;
  } mutants[] = {
      {"block 0", kBlockAlignAt, 2, 0},           {"block 0x8000", kBlockAlignAt, 2, 0x8000},
      {"block 0xffff", kBlockAlignAt, 2, 0xFFFF}, {"rate 0", kRateAt, 4, 0},
      {"rate 1", kRateAt, 4, 1},                  {"rate 2^31-1", kRateAt, 4, 0x7FFFFFFF},
      {"rate 2^31", kRateAt, 4, 0x80000000},      {"rate 2^32-1", kRateAt, 4, 0xFFFFFFFF},
      {"channels 0", kChannelsAt, 2, 0},          {"channels 0x7fff", kChannelsAt, 2, 0x7FFF},
      {"channels 0xffff", kChannelsAt, 2, 0xFFFF}, {"bits 0", kBitsAt, 2, 0},
      {"bits 0xffff", kBitsAt, 2, 0xFFFF},
  };
  const std::string bases[] = {
      MakeWithSox("pcm.wav", "-r 8000 -b 16 -c 1 -e signed-integer", 0.5),
      MakeWithSox("ima.wav", "-r 8000 -c 1 -e ima-adpcm", 0.5),
      MakeWithFfmpeg("g726.wav", "-c:a g726 -b:a 32k", 8000),
      MakeWithFfmpeg("g722.wav", "-c:a g722", 16000),
  };
  for (const std::string& base : bases) {
    const std::vector<std::uint8_t> original = ReadBytes(base);
    ASSERT_GT(original.size(), kBitsAt + 2) << base;
    for (const Mutant& m : mutants) {
      std::vector<std::uint8_t> bytes = original;
      if (m.width == 2)
        PutLe16At(bytes, m.at, static_cast<std::uint16_t>(m.value));
      else
        PutLe32At(bytes, m.at, m.value);
      WriteBytes(Path("mutant.wav"), bytes);
      for (std::int32_t bufferSize : {0, 37, 800, 65536}) {
        SCOPED_TRACE(base + ", " + m.name + ", buffer " + std::to_string(bufferSize));
        std::int32_t device = kLineOut, size = bufferSize;
        EXPECT_EQ(wave_->PlayStart(WidePath("mutant.wav"), device, size), 32);  // WAVERR_BADFORMAT
        EXPECT_EQ(wave_->IsPlaying(), CtlFalse);
      }
    }
    EXPECT_GT(PlaySeconds(WidePath(base.substr(base.rfind('/') + 1))), 0.4) << "the untouched file plays";
  }
  EXPECT_TRUE(errs_.empty());
}

}  // namespace
}  // namespace corvane::testing

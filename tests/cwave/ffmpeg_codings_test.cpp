// G.722 and G.726 files as ffmpeg writes them (tags 0x028F and 0x0045, one
// byte per block, G.726 codes packed from each byte's high bit), and G.726
// files of the registered tags in either block size, played into a
// simulated phone line: every code the file holds arrives, at any buffer
// size.
//
// G.722 decodes as ffmpeg decodes it, bit for bit. ffmpeg's G.726 decoder
// is not bit for bit the standard's: at 16 to 32 kbit/s the line must hear
// the standard decoder's output of the file's codes; at 40 kbit/s, where
// ffmpeg's coder leaks its predictor differently from the standard (and
// its files are read with that leak), ffmpeg's own output within an SNR.
// Either way as many codes as ffmpeg decodes.
#include <gtest/gtest.h>

#include <spandsp.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "corvane/platform/acm.h"
#include "corvane/platform/sim_audio.h"
#include "support/wave_bytes.h"
#include "tests/cwave/cwave_fixture.h"

namespace corvane::testing {
namespace {

namespace pf = corvane::platform;

constexpr std::int32_t kLineOut = 1;
constexpr std::int32_t kBufferSizes[] = {0, 37, 800, 65536};

// A chirp with a high partial, deterministic: a signal the ADPCM
// predictors must follow.
std::string Signal(int rate, int samples) {
  return "-f lavfi -i \"aevalsrc=exprs='0.45*sin(2*PI*(300+900*t)*t)+0.05*sin(2*PI*2900*t)':s=" +
         std::to_string(rate) + ":d=4\" -af atrim=end_sample=" + std::to_string(samples);
}

// The whole decode of G.726 codes by the codec library, one bit stream.
std::vector<std::int16_t> ReferenceG726(const std::vector<std::uint8_t>& codes, int bits, int packing) {
  g726_state_t* d = g726_init(nullptr, bits * 8000, G726_ENCODING_LINEAR, packing);
  std::vector<std::int16_t> out(codes.size() * 8 / static_cast<std::size_t>(bits) + 1);
  out.resize(static_cast<std::size_t>(g726_decode(d, out.data(), codes.data(), static_cast<int>(codes.size()))));
  g726_free(d);
  return out;
}

std::vector<std::uint8_t> EncodeG726(const std::vector<std::int16_t>& pcm, int bits, int packing) {
  g726_state_t* e = g726_init(nullptr, bits * 8000, G726_ENCODING_LINEAR, packing);
  std::vector<std::uint8_t> out(pcm.size());
  out.resize(static_cast<std::size_t>(g726_encode(e, out.data(), pcm.data(), static_cast<int>(pcm.size()))));
  g726_free(e);
  return out;
}

class CodingsIntoTheLine : public CWaveLineTest {
 protected:
  void Ffmpeg(const std::string& args) {
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel fatal -y " + args;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  // ffmpeg's decode of a file, as 16-bit samples at the file's rate.
  std::vector<std::int16_t> FfmpegDecode(const std::string& name) {
    const std::string decoded = Path(name + ".s16.wav");
    Ffmpeg("-i '" + Path(name) + "' -c:a pcm_s16le '" + decoded + "'");
    return Samples16(DataChunk(FileBytes(decoded)));
  }
  std::vector<std::int16_t> PlayIntoLine(const std::u16string& file, std::int32_t bufferSize) {
    pf::sim::ClearFarEndReceivedAudio(0);
    std::int32_t device = kLineOut;
    EXPECT_EQ(wave_->PlayStart(file, device, bufferSize), 0);
    EXPECT_TRUE(RunUntilDonePlay());
    EXPECT_TRUE(errs_.empty());
    errs_.clear();
    return Samples16(pf::sim::FarEndReceivedAudio(0));
  }
  std::u16string WriteG726(const std::string& name, std::uint16_t tag, int bits, int blockAlign,
                           const std::vector<std::uint8_t>& codes) {
    WaveFormat f;
    f.wFormatTag = static_cast<std::int16_t>(tag);
    f.nChannels = 1;
    f.nSamplesPerSec = 8000;
    f.nAvgBytesPerSec = 1000 * bits;
    f.nBlockAlign = static_cast<std::int16_t>(blockAlign);
    f.wBitsPerSample = static_cast<std::int16_t>(bits);
    return WriteRiff(name, "WAVE", {RiffChunk("fmt ", FormatBody(f, 18)), RiffChunk("data", codes)});
  }
};

TEST_F(CodingsIntoTheLine, FfmpegG726ArrivesCodeForCodeAsFfmpegDecodesIt) {
  struct Case {
    int kbits;
    // Against ffmpeg's own decode; measured 22 to 37 dB (33 to 37 dB at
    // 40 kbit/s, 3 dB there by the standard's leak).
    double minSnrDb;
    bool standardDecode;  // exactly the standard decoder's output
  } cases[] = {{16, 18, true}, {24, 25, true}, {32, 25, true}, {40, 28, false}};
  for (const Case& c : cases) {
    const int bits = c.kbits / 8;
    for (int samples : {4001, 12347}) {
      SCOPED_TRACE(std::to_string(c.kbits) + " kbit/s, " + std::to_string(samples) + " samples");
      const std::string name = "ff_g726_" + std::to_string(c.kbits) + "_" + std::to_string(samples) + ".wav";
      Ffmpeg(Signal(8000, samples) + " -c:a g726 -b:a " + std::to_string(c.kbits) + "k '" + Path(name) + "'");
      const auto bytes = FileBytes(Path(name));
      ASSERT_GT(bytes.size(), 36u);
      ASSERT_EQ(bytes[20] | bytes[21] << 8, pf::WAVE_FORMAT_ITU_G726_ADPCM) << "the tag ffmpeg writes";
      // A byte when whole codes fill it, else a group of 8 codes.
      ASSERT_EQ(bytes[32] | bytes[33] << 8, 8 % bits == 0 ? 1 : bits) << "ffmpeg's block size";
      const auto codes = DataChunk(bytes);
      const auto theirs = FfmpegDecode(name);
      // Codes read from the low bit instead are noise against ffmpeg's.
      EXPECT_LT(SnrDb(theirs, ReferenceG726(codes, bits, G726_PACKING_RIGHT)), 10);

      for (std::int32_t bufferSize : {0, 37, 800}) {
        const auto heard = PlayIntoLine(WidePath(name), bufferSize);
        EXPECT_EQ(heard.size(), theirs.size()) << "buffer size " << bufferSize;
        if (c.standardDecode) {
          EXPECT_EQ(heard, ReferenceG726(codes, bits, G726_PACKING_LEFT)) << "buffer size " << bufferSize;
        }
        const double snr = SnrDb(theirs, heard);
        EXPECT_GT(snr, c.minSnrDb) << "buffer size " << bufferSize;
        if (bufferSize == 800)
          RecordProperty("g726_" + std::to_string(c.kbits) + "k_" + std::to_string(samples) + "_snr_vs_ffmpeg_db",
                         std::to_string(snr));
      }
    }
  }
}

TEST_F(CodingsIntoTheLine, FfmpegG722ArrivesAsFfmpegDecodesItAtTheLinesRate) {
  for (int samples : {3999, 20001}) {
    SCOPED_TRACE(samples);
    const std::string name = "ff_g722_" + std::to_string(samples) + ".wav";
    Ffmpeg(Signal(16000, samples) + " -c:a g722 '" + Path(name) + "'");
    const auto bytes = FileBytes(Path(name));
    ASSERT_EQ(bytes[20] | bytes[21] << 8, pf::WAVE_FORMAT_ITU_G722_ADPCM) << "the tag ffmpeg writes";
    const auto theirs = FfmpegDecode(name);
    ASSERT_EQ(theirs.size(), DataChunk(bytes).size() * 2);

    // ffmpeg's 16 kHz samples brought to the line's 8 kHz by the same
    // conversion the wave mapper uses: the line must hear exactly that.
    const std::string pcmName = name + ".s16.wav";
    for (std::int32_t bufferSize : {0, 37}) {
      const auto fromFfmpeg = PlayIntoLine(WidePath(pcmName), 800);
      const auto heard = PlayIntoLine(WidePath(name), bufferSize);
      ASSERT_GT(fromFfmpeg.size(), static_cast<std::size_t>(samples / 2 - 40));
      EXPECT_EQ(heard, fromFfmpeg) << "buffer size " << bufferSize;
    }
  }
}

// G.726 whose blocks are single bytes, or whole groups of 8 codes with a
// part group at the end: the line hears every code, whatever the buffer
// size, exactly as the codec library decodes the whole data at once.
TEST_F(CodingsIntoTheLine, G726PlaysToItsLastCodeInEitherBlockSizeAtAnyBufferSize) {
  struct Case {
    std::uint16_t tag;
    int bits;
    int packing;
  } cases[] = {
      {pf::WAVE_FORMAT_G726_ADPCM, 2, G726_PACKING_RIGHT},  {pf::WAVE_FORMAT_G726_ADPCM, 3, G726_PACKING_RIGHT},
      {pf::WAVE_FORMAT_G726_ADPCM, 5, G726_PACKING_RIGHT},  {pf::WAVE_FORMAT_G721_ADPCM, 4, G726_PACKING_RIGHT},
      {pf::WAVE_FORMAT_ITU_G726_ADPCM, 2, G726_PACKING_LEFT}, {pf::WAVE_FORMAT_ITU_G726_ADPCM, 3, G726_PACKING_LEFT},
  };
  // 5004 samples: the encoder's bytes end inside a group of 8 codes, and
  // (for 3 and 5 bits) with bits to spare that make no code.
  std::vector<std::int16_t> pcm(5004);
  for (std::size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<std::int16_t>(9000 * std::sin(0.07 * static_cast<double>(i) + 1e-5 * static_cast<double>(i * i)));
  for (const Case& c : cases) {
    const auto codes = EncodeG726(pcm, c.bits, c.packing);
    ASSERT_NE(codes.size() % static_cast<std::size_t>(c.bits), 0u);
    const auto expected = ReferenceG726(codes, c.bits, c.packing);
    ASSERT_EQ(expected.size(), codes.size() * 8 / static_cast<std::size_t>(c.bits));
    for (int blockAlign : {1, c.bits}) {
      const auto file = WriteG726("g726.wav", c.tag, c.bits, blockAlign, codes);
      for (std::int32_t bufferSize : kBufferSizes) {
        SCOPED_TRACE("tag " + std::to_string(c.tag) + ", " + std::to_string(c.bits) + " bits, block " +
                     std::to_string(blockAlign) + ", buffer " + std::to_string(bufferSize));
        EXPECT_EQ(PlayIntoLine(file, bufferSize), expected);
      }
    }
  }
}

}  // namespace
}  // namespace corvane::testing

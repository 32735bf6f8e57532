// G.726 and G.722 files, which sox cannot write, made with the codec
// library and played into a simulated phone line: G.726 (8 kHz) arrives
// sample for sample as the library's own decoder gives it; G.722 (16 kHz)
// arrives as the tone it codes, resampled to the line's 8 kHz.
#include <gtest/gtest.h>

#include <spandsp.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "corvane/platform/sim_audio.h"
#include "support/wave_bytes.h"
#include "tests/cwave/cwave_fixture.h"

namespace corvane::testing {
namespace {

namespace pf = corvane::platform;

constexpr std::int32_t kLineOut = 1;

// Adding 0.5 before the floor rounds to the nearest value, also below zero: -0.6 becomes
// floor(-0.1), which is -1. The amplitude has to fit 16 bits.
std::vector<std::int16_t> Tone(int rate, double hz, double seconds, double amplitude) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(rate * seconds));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::int16_t>(
        std::floor(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate) + 0.5));
  return out;
}

// The byte rate is passed in, not derived, and has to agree with the rate and bits: 8000 samples
// of 3 bits are 3000 bytes a second.
WaveFormat CodedFormat(std::uint16_t tag, std::int32_t rate, std::int16_t bits, std::int16_t blockAlign,
                       std::int32_t bytesPerSecond) {
  WaveFormat f;
  f.wFormatTag = static_cast<std::int16_t>(tag);
  f.nChannels = 1;
  f.nSamplesPerSec = rate;
  f.nAvgBytesPerSec = bytesPerSecond;
  f.nBlockAlign = blockAlign;
  f.wBitsPerSample = bits;
  return f;
}

class TelephonyCodecPlayback : public CWaveLineTest {
 protected:
  std::vector<std::int16_t> PlayIntoLine(const std::u16string& file) {
    std::int32_t device = kLineOut, bufferSize = 0;
    EXPECT_EQ(wave_->PlayStart(file, device, bufferSize), 0);
    EXPECT_TRUE(RunUntilDonePlay());
    EXPECT_TRUE(errs_.empty());
    return Samples16(pf::sim::FarEndReceivedAudio(0));
  }
};

TEST_F(TelephonyCodecPlayback, G726ArrivesAsTheReferenceDecoderGivesIt) {
  for (int bits : {2, 3, 4, 5}) {
    SCOPED_TRACE(bits);
    pf::sim::ClearFarEndReceivedAudio(0);
    const auto pcm = Tone(8000, 440, 1.0, 12000);
    // Encoder and decoder adapt as they run, so each width starts both afresh, with the same
    // packing. The second argument is the bit rate: 3 bits give 24000.
    g726_state_t* encoder = g726_init(nullptr, bits * 8000, G726_ENCODING_LINEAR, G726_PACKING_RIGHT);
    std::vector<std::uint8_t> codes(pcm.size());
    codes.resize(static_cast<std::size_t>(g726_encode(encoder, codes.data(), pcm.data(), static_cast<int>(pcm.size()))));
    g726_free(encoder);
    g726_state_t* decoder = g726_init(nullptr, bits * 8000, G726_ENCODING_LINEAR, G726_PACKING_RIGHT);
    // Eight samples a byte is more than these widths yield; the decoder's count then trims it. At
    // 3 bits, 8000 samples make 3000 bytes and decode to 8000 again.
    std::vector<std::int16_t> expected(codes.size() * 8);
    expected.resize(static_cast<std::size_t>(g726_decode(decoder, expected.data(), codes.data(), static_cast<int>(codes.size()))));
    g726_free(decoder);

    // Eight codes of 3 bits fill exactly 3 bytes, and so for the other widths: with a block of
    // that size no code straddles two blocks.
    const auto format = CodedFormat(pf::WAVE_FORMAT_G726_ADPCM, 8000, static_cast<std::int16_t>(bits),
                                    static_cast<std::int16_t>(bits), 1000 * bits);
    const auto file = WriteRiff("g726.wav", "WAVE", {RiffChunk("fmt ", FormatBody(format, 20)), RiffChunk("data", codes)});
    WaveFileDetails details;
    ASSERT_EQ(wave_->GetDetailsWaveFile(file, details), 0);
    EXPECT_EQ(details.SecondsLength, 1);
    EXPECT_EQ(PlayIntoLine(file), expected);
  }
}

TEST_F(TelephonyCodecPlayback, G722ArrivesAsItsToneAtTheLinesRate) {
  const auto pcm = Tone(16000, 1000, 1.5, 12000);
  g722_encode_state_t* encoder = g722_encode_init(nullptr, 64000, 0);
  std::vector<std::uint8_t> codes(pcm.size());
  // Two 16 kHz samples share one byte, so 24000 samples become 12000 bytes, 1.5 seconds at 8000
  // bytes a second.
  codes.resize(static_cast<std::size_t>(g722_encode(encoder, codes.data(), pcm.data(), static_cast<int>(pcm.size()))));
  g722_encode_free(encoder);
  const auto format = CodedFormat(pf::WAVE_FORMAT_G722_ADPCM, 16000, 4, 1, 8000);
  const auto heard = PlayIntoLine(
      WriteRiff("g722.wav", "WAVE", {RiffChunk("fmt ", FormatBody(format, 20)), RiffChunk("data", codes)}));
  EXPECT_NEAR(static_cast<double>(heard.size()), 12000, 40);
  // The slice below reads up to sample 10000, so a shorter result must end the test here.
  ASSERT_GT(heard.size(), 10000u);

  // Fit the 1 kHz tone past the start-up; what is left is the coding noise.
  const std::vector<std::int16_t> steady(heard.begin() + 800, heard.begin() + 10000);
  // The 9200 samples are 1150 whole periods of 8, so the sine and cosine sums do not leak into
  // each other. Using both finds the tone at whatever phase the codec and resampler leave it.
  double xs = 0, xc = 0;
  for (std::size_t i = 0; i < steady.size(); ++i) {
    const double w = 2 * std::numbers::pi * 1000 * static_cast<double>(i) / 8000;
    xs += steady[i] * std::sin(w);
    xc += steady[i] * std::cos(w);
  }
  // A squared sine averages one half over whole periods, hence the factor 2.
  const double a = 2 * xs / static_cast<double>(steady.size()), b = 2 * xc / static_cast<double>(steady.size());
  double signal = 0, noise = 0;
  for (std::size_t i = 0; i < steady.size(); ++i) {
    const double w = 2 * std::numbers::pi * 1000 * static_cast<double>(i) / 8000;
    const double fit = a * std::sin(w) + b * std::cos(w);
    signal += fit * fit;
    noise += (steady[i] - fit) * (steady[i] - fit);
  }
  EXPECT_NEAR(std::hypot(a, b), 12000, 12000 * 0.06) << "amplitude";
  // Both sums cover the same samples, so their ratio is already that of the powers; 30 dB means
  // the tone has 1000 times the power of the noise.
  const double snr = 10 * std::log10(signal / noise);
  EXPECT_GT(snr, 30.0);
  RecordProperty("g722_line_snr_db", std::to_string(snr));
}

}  // namespace
}  // namespace corvane::testing

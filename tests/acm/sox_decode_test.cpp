// Conversions checked against sox, a tool written elsewhere: files it makes
// are read through the multimedia file calls and converted by our streams,
// and compared with sox's own decoding or with the ideal signal.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/acm/sox_fixture.h"

namespace corvane::platform {
namespace {

using testing::Int16s;
using testing::StreamUnderTest;

using AcmWithSox = corvane::testing::SoxAcmTest;

TEST_F(AcmWithSox, DecodingMatchesSoxForAdpcmAndG711) {
  struct Case {
    const char* encoding;
    int channels;
    int tolerance;  // in 16-bit steps
  } cases[] = {
      {"-e ima-adpcm", 1, 0},
      {"-e ima-adpcm", 2, 0},
      {"-e mu-law", 1, 0},
      {"-e a-law", 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.encoding) + " " + std::to_string(c.channels));
    const std::string coded = folder_.File("coded.wav"), reference = folder_.File("ref.wav");
    // Half a second of a swept tone with noise, so many codes occur.
    Sox("-r 8000 -n -c " + std::to_string(c.channels) + " " + c.encoding + " '" + coded +
        "' synth 0.5 sine 200-3000 synth 0.5 whitenoise amod 0.3");
    Sox("'" + coded + "' -e signed-integer -b 16 '" + reference + "'");
    testing::FormatRecord codedFormat, referenceFormat;
    const auto codedData = Load(coded, &codedFormat);
    const auto expected = Int16s(Load(reference, &referenceFormat));
    StreamUnderTest s(codedFormat, referenceFormat);
    ASSERT_EQ(s.openResult(), 0u);
    const auto got = Int16s(s.Convert(codedData));
    // sox may end the decoded audio at the signal's length inside the last
    // ADPCM block; what both hold must agree.
    ASSERT_GE(got.size(), expected.size());
    ASSERT_GT(expected.size(), 3000u);
    int worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) worst = std::max(worst, std::abs(got[i] - expected[i]));
    EXPECT_LE(worst, c.tolerance);
  }
}

TEST_F(AcmWithSox, ToneMadeBySoxAt44kStereoConvertsToTheIdeal8kTone) {
  const std::string path = folder_.File("tone.wav");
  // 1 kHz at half of full scale (-6.02 dBFS), 44.1 kHz, 16-bit, stereo.
  Sox("-r 44100 -n -c 2 -b 16 -e signed-integer '" + path + "' synth 1.0 sine 1000 gain -6.0206");
  testing::FormatRecord format;
  const auto data = Load(path, &format);
  ASSERT_EQ(format.wfx.nSamplesPerSec, 44100u);
  StreamUnderTest s(format, testing::Analysis());
  ASSERT_EQ(s.openResult(), 0u);
  std::vector<std::int16_t> out;
  const std::size_t block = 17640;  // 100 ms
  for (std::size_t at = 0; at + block <= data.size(); at += block) {
    auto part = Int16s(s.Convert(std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(at),
                                                           data.begin() + static_cast<std::ptrdiff_t>(at + block))));
    out.insert(out.end(), part.begin(), part.end());
  }
  ASSERT_GT(out.size(), 6000u);
  // Fit a 1 kHz sine past the start-up: amplitude and what is left over.
  const std::vector<std::int16_t> steady(out.begin() + 800, out.end());
  double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
  for (std::size_t i = 0; i < steady.size(); ++i) {
    const double w = 2 * std::numbers::pi * 1000 * static_cast<double>(i) / 8000;
    ss += std::sin(w) * std::sin(w);
    cc += std::cos(w) * std::cos(w);
    sc += std::sin(w) * std::cos(w);
    xs += steady[i] * std::sin(w);
    xc += steady[i] * std::cos(w);
  }
  const double det = ss * cc - sc * sc;
  const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
  double r2 = 0;
  for (std::size_t i = 0; i < steady.size(); ++i) {
    const double w = 2 * std::numbers::pi * 1000 * static_cast<double>(i) / 8000;
    const double e = steady[i] - (a * std::sin(w) + b * std::cos(w));
    r2 += e * e;
  }
  const double amplitude = std::hypot(a, b);
  const double residual = std::sqrt(r2 / static_cast<double>(steady.size()));
  // sox's tone peaks at 16384 (it may clip one step short of it).
  const double gainDb = 20 * std::log10(amplitude / 16384.0);
  EXPECT_LT(std::fabs(gainDb), 0.01) << "gain " << gainDb << " dB";
  EXPECT_LT(residual, 1.0) << "residual " << residual << " (16-bit steps, RMS)";
  RecordProperty("gain_db", std::to_string(gainDb));
  RecordProperty("residual_rms", std::to_string(residual));
}

}  // namespace
}  // namespace corvane::platform

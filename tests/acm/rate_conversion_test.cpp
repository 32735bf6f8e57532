// Rate changes through the stream: accuracy on a tone, seamless joins
// between blocks, the converter's delay, draining at the end and reset.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "support/platform_fixture.h"
#include "tests/acm/acm_support.h"

namespace corvane::platform {
namespace {

using testing::Analysis;
using testing::Bytes;
using testing::FormatRecord;
using testing::Int16s;
using testing::Pcm;
using testing::StreamUnderTest;

class AcmRateConversion : public corvane::testing::PlatformTest {};

// Interleaved 16-bit tone, the same on every channel.
std::vector<std::int16_t> Tone(double hz, double amplitude, std::uint32_t rate, int channels, std::size_t frames,
                               std::size_t from = 0) {
  std::vector<std::int16_t> out;
  out.reserve(frames * static_cast<std::size_t>(channels));
  for (std::size_t i = from; i < from + frames; ++i) {
    const double v = amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
    for (int c = 0; c < channels; ++c) out.push_back(static_cast<std::int16_t>(std::lrint(v)));
  }
  return out;
}

struct ToneFit {
  double amplitude;
  double residualRms;
};

// Least-squares fit of a sine of the given frequency to the samples.
ToneFit FitTone(const std::vector<std::int16_t>& x, double hz, double rate) {
  double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double w = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    const double s = std::sin(w), c = std::cos(w);
    ss += s * s;
    cc += c * c;
    sc += s * c;
    xs += x[i] * s;
    xc += x[i] * c;
  }
  const double det = ss * cc - sc * sc;
  const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
  double r2 = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double w = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    const double e = x[i] - (a * std::sin(w) + b * std::cos(w));
    r2 += e * e;
  }
  return {std::hypot(a, b), std::sqrt(r2 / static_cast<double>(x.size()))};
}

// Converts `frames` frames of a tone in blocks of `blockFrames`.
std::vector<std::int16_t> ConvertTone(StreamUnderTest& s, std::uint32_t rate, int channels, std::size_t frames,
                                      std::size_t blockFrames, double hz = 1000, double amplitude = 16000) {
  std::vector<std::int16_t> out;
  for (std::size_t at = 0; at < frames; at += blockFrames) {
    auto block = s.Convert(Bytes(Tone(hz, amplitude, rate, channels, std::min(blockFrames, frames - at), at)));
    auto samples = Int16s(block);
    out.insert(out.end(), samples.begin(), samples.end());
  }
  return out;
}

TEST_F(AcmRateConversion, ToneAt44kStereoArrivesAt8kMonoWithinTolerance) {
  StreamUnderTest s(Pcm(2, 44100, 16), Analysis());
  ASSERT_EQ(s.openResult(), 0u);
  // One second in 100 ms blocks.
  auto out = ConvertTone(s, 44100, 2, 44100, 4410);
  ASSERT_GT(out.size(), 7000u);
  // Past the converter's start-up, the output is a clean 1 kHz tone of the
  // input's amplitude.
  std::vector<std::int16_t> steady(out.begin() + 800, out.end());
  const ToneFit fit = FitTone(steady, 1000, 8000);
  const double gainDb = 20 * std::log10(fit.amplitude / 16000);
  EXPECT_LT(std::fabs(gainDb), 0.01) << "gain " << gainDb << " dB";
  EXPECT_LT(fit.residualRms, 1.0) << "residual " << fit.residualRms << " (16-bit steps, RMS)";
  RecordProperty("gain_db", std::to_string(gainDb));
  RecordProperty("residual_rms", std::to_string(fit.residualRms));
}

TEST_F(AcmRateConversion, ToneAboveTheNewBandIsRemoved) {
  // 6 kHz cannot exist at 8000 samples per second; what comes through is
  // aliasing, which must stay below one 16-bit step.
  StreamUnderTest s(Pcm(1, 48000, 16), Analysis());
  auto out = ConvertTone(s, 48000, 1, 48000, 4800, 6000, 30000);
  std::vector<std::int16_t> steady(out.begin() + 800, out.end());
  double r2 = 0;
  for (std::int16_t v : steady) r2 += double(v) * v;
  EXPECT_LT(std::sqrt(r2 / static_cast<double>(steady.size())), 1.0);
}

TEST_F(AcmRateConversion, BlocksJoinAsIfConvertedAtOnce) {
  StreamUnderTest whole(Pcm(2, 48000, 16), Analysis());
  StreamUnderTest pieces(Pcm(2, 48000, 16), Analysis());
  auto a = ConvertTone(whole, 48000, 2, 24000, 24000);
  // Blocks of odd sizes, as a device may deliver them.
  auto b = ConvertTone(pieces, 48000, 2, 24000, 1999);
  const std::size_t n = std::min(a.size(), b.size());
  ASSERT_GT(n, 2000u);
  for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(a[i], b[i], 1) << "at " << i;
}

TEST_F(AcmRateConversion, DelayIsShortAndEndDrainsIt) {
  StreamUnderTest s(Pcm(2, 44100, 16), Analysis());
  // A tone burst of 0.5 s followed by END: the output ends up holding all
  // of it, about 4000 frames.
  auto in = Bytes(Tone(1000, 16000, 44100, 2, 22050));
  std::vector<std::uint8_t> got;
  std::uint32_t size = 0;
  ASSERT_EQ(acmStreamSize(s.handle(), static_cast<std::uint32_t>(in.size()), &size, ACM_STREAMSIZEF_SOURCE), 0u);
  EXPECT_EQ(size, 8000u);
  auto first = s.Convert(in, ACM_STREAMCONVERTF_BLOCKALIGN);
  // The delay: how far the output falls short of the ideal count.
  const double delayMs = (4000.0 - static_cast<double>(first.size()) / 2) / 8.0;
  EXPECT_LT(delayMs, 60.0);
  RecordProperty("delay_ms", std::to_string(delayMs));
  auto rest = s.Convert({}, ACM_STREAMCONVERTF_END, nullptr, nullptr, 8000);
  EXPECT_NEAR(static_cast<double>(first.size() + rest.size()) / 2, 4000.0, 2.0);
}

TEST_F(AcmRateConversion, ResetStartsTheSignalAfresh) {
  StreamUnderTest fresh(Pcm(1, 44100, 16), Analysis());
  StreamUnderTest reused(Pcm(1, 44100, 16), Analysis());
  ConvertTone(reused, 44100, 1, 4410, 4410, 3000, 30000);
  ASSERT_EQ(acmStreamReset(reused.handle(), 0), 0u);
  auto a = ConvertTone(fresh, 44100, 1, 8820, 4410);
  auto b = ConvertTone(reused, 44100, 1, 8820, 4410);
  EXPECT_EQ(a, b);
}

TEST_F(AcmRateConversion, SmallDestinationsKeepLateOutputForTheNextCall) {
  StreamUnderTest s(Pcm(1, 16000, 16), Analysis());
  const auto tone = Bytes(Tone(500, 10000, 16000, 1, 16000));
  // Destination of 64 frames per call: the source is taken only as far as
  // its output fits, and everything arrives in order. The header keeps the
  // areas it was prepared with; the unread source is moved to the front.
  std::vector<std::uint8_t> in = tone;
  std::vector<std::uint8_t> dst(128);
  std::vector<std::int16_t> collected;
  std::size_t offset = 0;
  ACMSTREAMHEADER h{};
  h.cbStruct = sizeof h;
  h.pbSrc = in.data();
  h.cbSrcLength = static_cast<std::uint32_t>(in.size());
  h.pbDst = dst.data();
  h.cbDstLength = 128;
  ASSERT_EQ(acmStreamPrepareHeader(s.handle(), &h, 0), 0u);
  for (int call = 0; call < 1000 && offset < tone.size(); ++call) {
    std::copy(tone.begin() + static_cast<std::ptrdiff_t>(offset), tone.end(), in.begin());
    h.cbSrcLength = static_cast<std::uint32_t>(tone.size() - offset);
    ASSERT_EQ(acmStreamConvert(s.handle(), &h, 0), 0u);
    EXPECT_LE(h.cbDstLengthUsed, 128u);
    auto got = Int16s(std::vector<std::uint8_t>(dst.begin(), dst.begin() + h.cbDstLengthUsed));
    collected.insert(collected.end(), got.begin(), got.end());
    offset += h.cbSrcLengthUsed;
  }
  EXPECT_EQ(offset, tone.size());
  ASSERT_EQ(acmStreamUnprepareHeader(s.handle(), &h, 0), 0u);
  StreamUnderTest once(Pcm(1, 16000, 16), Analysis());
  auto reference = ConvertTone(once, 16000, 1, 16000, 16000, 500, 10000);
  const std::size_t n = std::min(collected.size(), reference.size());
  ASSERT_GT(n, 7000u);
  for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(collected[i], reference[i], 1) << "at " << i;
}

}  // namespace
}  // namespace corvane::platform

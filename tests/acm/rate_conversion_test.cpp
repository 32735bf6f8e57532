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
  // 1 kHz, and 3.4 kHz at the top of the telephone band.
  for (double hz : {1000.0, 3400.0}) {
    SCOPED_TRACE(hz);
    StreamUnderTest s(Pcm(2, 44100, 16), Analysis());
    ASSERT_EQ(s.openResult(), 0u);
    // One second in 100 ms blocks.
    auto out = ConvertTone(s, 44100, 2, 44100, 4410, hz);
    ASSERT_GT(out.size(), 7000u);
    // Past the converter's start-up, the output is a clean tone of the
    // input's amplitude.
    std::vector<std::int16_t> steady(out.begin() + 800, out.end());
    const ToneFit fit = FitTone(steady, hz, 8000);
    const double gainDb = 20 * std::log10(fit.amplitude / 16000);
    EXPECT_LT(std::fabs(gainDb), 0.01) << "gain " << gainDb << " dB";
    EXPECT_LT(fit.residualRms, 1.0) << "residual " << fit.residualRms << " (16-bit steps, RMS)";
    RecordProperty("gain_db_" + std::to_string(static_cast<int>(hz)), std::to_string(gainDb));
    RecordProperty("residual_rms_" + std::to_string(static_cast<int>(hz)), std::to_string(fit.residualRms));
  }
}

// Samples of full scale +-1.0 written in a format's coding, and read back.
std::vector<std::uint8_t> Encode(const FormatRecord& f, const std::vector<double>& mono) {
  std::vector<std::uint8_t> out;
  const int bits = f.wfx.wBitsPerSample;
  for (double v : mono) {
    for (int c = 0; c < f.wfx.nChannels; ++c) {
      if (f.wfx.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
        const float x = static_cast<float>(v);
        const auto* p = reinterpret_cast<const std::uint8_t*>(&x);
        out.insert(out.end(), p, p + 4);
      } else if (bits == 8) {
        out.push_back(static_cast<std::uint8_t>(std::lrint(v * 127) + 128));
      } else {
        const std::int64_t x = std::llrint(v * (std::pow(2.0, bits - 1) - 1));
        for (int k = 0; k < bits / 8; ++k) out.push_back(static_cast<std::uint8_t>((x >> (8 * k)) & 0xFF));
      }
    }
  }
  return out;
}

// The first channel, as doubles of full scale +-1.0.
std::vector<double> DecodeFirstChannel(const FormatRecord& f, const std::vector<std::uint8_t>& bytes) {
  std::vector<double> out;
  const std::size_t frame = f.wfx.nBlockAlign;
  const int bits = f.wfx.wBitsPerSample;
  for (std::size_t at = 0; at + frame <= bytes.size(); at += frame) {
    const std::uint8_t* p = bytes.data() + at;
    if (f.wfx.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
      float x;
      std::memcpy(&x, p, 4);
      out.push_back(x);
    } else if (bits == 8) {
      out.push_back((p[0] - 128) / 128.0);
    } else {
      std::int64_t x = 0;
      for (int k = 0; k < bits / 8; ++k) x |= static_cast<std::int64_t>(p[k]) << (8 * k);
      if (x >> (bits - 1)) x -= std::int64_t{1} << bits;
      out.push_back(static_cast<double>(x) / std::pow(2.0, bits - 1));
    }
  }
  return out;
}

TEST_F(AcmRateConversion, TonesKeepTheirLevelAcrossRatesAndSampleTypes) {
  struct Case {
    const char* name;
    FormatRecord src;
    FormatRecord dst;
    double residualLimit;  // RMS, in full scale
    double gainLimitDb = 0.02;
  } cases[] = {
      {"11.025k 16 mono to analysis", Pcm(1, 11025, 16), Analysis(), 1e-4},
      {"16k 16 stereo to analysis", Pcm(2, 16000, 16), Analysis(), 1e-4},
      // 8-bit steps are coarse, and at 1 kHz in 8 kHz their error repeats
      // with the tone, so part of it lands on the tone's level.
      {"22.05k 8 mono to analysis", Pcm(1, 22050, 8), Analysis(), 6e-3, 0.15},
      {"32k 24 stereo to analysis", Pcm(2, 32000, 24), Analysis(), 1e-4},
      {"88.2k 32 mono to analysis", Pcm(1, 88200, 32), Analysis(), 1e-4},
      {"96k float stereo to analysis", testing::Format(WAVE_FORMAT_IEEE_FLOAT, 2, 96000, 32), Analysis(), 1e-4},
      {"176.4k 16 mono to analysis", Pcm(1, 176400, 16), Analysis(), 1e-4},
      {"192k 24 six channels to analysis", Pcm(6, 192000, 24), Analysis(), 1e-4},
      {"analysis up to 44.1k stereo", Analysis(), Pcm(2, 44100, 16), 1e-4},
      {"analysis up to 48k float stereo", Analysis(), testing::Format(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32), 1e-4},
      {"44.1k 16 stereo to 96k 24 mono", Pcm(2, 44100, 16), Pcm(1, 96000, 24), 1e-4},
      {"48k float mono to 8k 8-bit", testing::Format(WAVE_FORMAT_IEEE_FLOAT, 1, 48000, 32), Pcm(1, 8000, 8), 6e-3, 0.15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t inRate = c.src.wfx.nSamplesPerSec, outRate = c.dst.wfx.nSamplesPerSec;
    std::vector<double> tone(inRate / 2);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5 * std::sin(2 * std::numbers::pi * 1000 * i / inRate);
    StreamUnderTest s(c.src, c.dst);
    ASSERT_EQ(s.openResult(), 0u);
    const auto in = Encode(c.src, tone);
    const std::size_t block = c.src.wfx.nAvgBytesPerSec / 20;  // 50 ms
    std::vector<std::uint8_t> outBytes;
    for (std::size_t at = 0; at < in.size(); at += block) {
      const auto part = s.Convert(std::vector<std::uint8_t>(in.begin() + static_cast<std::ptrdiff_t>(at),
                                                            in.begin() + static_cast<std::ptrdiff_t>(std::min(in.size(), at + block))));
      outBytes.insert(outBytes.end(), part.begin(), part.end());
    }
    const auto out = DecodeFirstChannel(c.dst, outBytes);
    ASSERT_GT(out.size(), outRate / 4);
    // Past 100 ms of start-up, fit a 1 kHz sine of the output rate.
    std::vector<std::int16_t> scaled;
    for (std::size_t i = outRate / 10; i < out.size(); ++i)
      scaled.push_back(static_cast<std::int16_t>(std::lrint(out[i] * 32767)));
    const ToneFit fit = FitTone(scaled, 1000, outRate);
    EXPECT_NEAR(20 * std::log10(fit.amplitude / (0.5 * 32767)), 0.0, c.gainLimitDb);
    EXPECT_LT(fit.residualRms / 32767, c.residualLimit + 2.0 / 32767);
  }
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

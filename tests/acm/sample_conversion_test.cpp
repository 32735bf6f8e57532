// Sample codings, channel changes and block handling at the same rate,
// where every output value is known exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/platform_fixture.h"
#include "tests/acm/acm_support.h"

namespace corvane::platform {
namespace {

using testing::Analysis;
using testing::Bytes;
using testing::Format;
using testing::FormatRecord;
using testing::ImaAdpcm;
using testing::Int16s;
using testing::Pcm;
using testing::StreamUnderTest;

class AcmSampleConversion : public corvane::testing::PlatformTest {};

std::vector<std::uint8_t> Pcm24(const std::vector<std::int32_t>& samples) {
  std::vector<std::uint8_t> out;
  for (std::int32_t s : samples)
    for (int k = 0; k < 3; ++k) out.push_back(static_cast<std::uint8_t>((static_cast<std::uint32_t>(s) >> (8 * k)) & 0xFF));
  return out;
}

struct ValueCase {
  const char* name;
  FormatRecord src;
  std::vector<std::uint8_t> input;
  FormatRecord dst;
  std::vector<std::uint8_t> expected;
};

TEST_F(AcmSampleConversion, CodingsAndChannelsConvertToTheExpectedValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const ValueCase cases[] = {
      {"unsigned 8-bit to 16", Pcm(1, 8000, 8), {0, 128, 255, 1}, Analysis(),
       Bytes<std::int16_t>({-32768, 0, 32512, -32512})},
      {"16 to unsigned 8-bit", Analysis(), Bytes<std::int16_t>({-32768, 0, 32767, 255, -1}), Pcm(1, 8000, 8),
       {0, 128, 255, 128, 127}},
      {"stereo averaged to mono", Pcm(2, 8000, 16), Bytes<std::int16_t>({1000, 3000, -32768, -32768, 32767, 32767, 5, -6}),
       Analysis(), Bytes<std::int16_t>({2000, -32768, 32767, -1})},
      {"mono spread to stereo", Analysis(), Bytes<std::int16_t>({7, -9}), Pcm(2, 8000, 16),
       Bytes<std::int16_t>({7, 7, -9, -9})},
      {"four channels to stereo", Pcm(4, 8000, 16), Bytes<std::int16_t>({100, 10, 300, 30}), Pcm(2, 8000, 16),
       Bytes<std::int16_t>({200, 20})},
      {"three channels to mono", Pcm(3, 8000, 16), Bytes<std::int16_t>({300, 600, 900}), Analysis(),
       Bytes<std::int16_t>({600})},
      {"24-bit keeps the top 16", Pcm(1, 8000, 24), Pcm24({0x123456, -0x800000, 0x7FFFFF, -1}), Analysis(),
       Bytes<std::int16_t>({0x1234, -32768, 32767, -1})},
      {"32-bit keeps the top 16", Pcm(1, 8000, 32), Bytes<std::int32_t>({0x12345678, INT32_MIN, -65536}), Analysis(),
       Bytes<std::int16_t>({0x1234, -32768, -1})},
      {"float clipped, NaN silent", Format(WAVE_FORMAT_IEEE_FLOAT, 1, 8000, 32),
       Bytes<float>({0.5f, -0.25f, 2.0f, -7.0f, nan, std::numeric_limits<float>::infinity()}), Analysis(),
       Bytes<std::int16_t>({16384, -8192, 32767, -32768, 0, 32767})},
      {"16 to float", Analysis(), Bytes<std::int16_t>({16384, -32768}), Format(WAVE_FORMAT_IEEE_FLOAT, 1, 8000, 32),
       Bytes<float>({0.5f, -1.0f})},
      {"16 to 24 (float work)", Analysis(), Bytes<std::int16_t>({0x1234, -1}), Pcm(1, 8000, 24),
       Pcm24({0x123400, -256})},
      {"24 to 32 keeps 24 bits", Pcm(1, 8000, 24), Pcm24({0x123456, -2}), Pcm(1, 8000, 32),
       Bytes<std::int32_t>({0x12345600, -512})},
      {"mu-law expands", Format(WAVE_FORMAT_MULAW, 1, 8000, 8), {0xFF, 0x7F, 0x00, 0x80}, Analysis(),
       Bytes<std::int16_t>({0, 0, -32124, 32124})},
      {"a-law expands", Format(WAVE_FORMAT_ALAW, 1, 8000, 8), {0xD5, 0x55, 0x2A, 0xAA}, Analysis(),
       Bytes<std::int16_t>({8, -8, -32256, 32256})},
      {"16 to mu-law", Analysis(), Bytes<std::int16_t>({0, -32124, 32124, 32767}), Format(WAVE_FORMAT_MULAW, 1, 8000, 8),
       {0xFF, 0x00, 0x80, 0x80}},
      {"16 to a-law", Analysis(), Bytes<std::int16_t>({8, -8, 32256}), Format(WAVE_FORMAT_ALAW, 1, 8000, 8),
       {0xD5, 0x55, 0xAA}},
      {"mu-law stereo to a-law mono", Format(WAVE_FORMAT_MULAW, 2, 8000, 8), {0x80, 0x80, 0xFF, 0x7F},
       Format(WAVE_FORMAT_ALAW, 1, 8000, 8), {0xAA, 0xD5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamUnderTest s(c.src, c.dst);
    ASSERT_EQ(s.openResult(), 0u);
    EXPECT_EQ(s.Convert(c.input), c.expected);
  }
}

TEST_F(AcmSampleConversion, LongStereoRunsAverageToMonoFrameByFrame) {
  // Long enough for whole vectors of frames and a tail after them, with
  // the extremes, odd sums and negatives in every position.
  const std::int16_t values[] = {32767, -32768, 1, -1, 0, 12345, -23456, 7, -7, 32766, -32767, 2};
  std::vector<std::int16_t> stereo, mono;
  for (int f = 0; f < 37; ++f) {
    const std::int16_t left = values[f % 12], right = values[(f * 5 + 3) % 12];
    stereo.push_back(left);
    stereo.push_back(right);
    // The mean rounded down.
    mono.push_back(static_cast<std::int16_t>((left + right - ((left + right) & 1)) / 2));
  }
  StreamUnderTest s(Pcm(2, 8000, 16), Analysis());
  ASSERT_EQ(s.openResult(), 0u);
  EXPECT_EQ(Int16s(s.Convert(Bytes<std::int16_t>(stereo))), mono);
}

TEST_F(AcmSampleConversion, OnlyWholeSourceBlocksAreUsedAndTheRestStaysZero) {
  StreamUnderTest s(Pcm(2, 8000, 16), Analysis());
  std::vector<std::uint8_t> whole;
  std::uint32_t used = 0;
  // Two whole frames and three stray bytes; a destination sized for more.
  std::vector<std::uint8_t> src = Bytes<std::int16_t>({100, 300, -100, -300});
  src.insert(src.end(), {1, 2, 3});
  auto out = s.Convert(src, ACM_STREAMCONVERTF_BLOCKALIGN, &whole, &used);
  EXPECT_EQ(used, 8u);
  EXPECT_EQ(Int16s(out), (std::vector<std::int16_t>{200, -200}));
  EXPECT_EQ(whole.size(), 4u);

  // The destination is larger than needed: bytes past the output stay as
  // they were.
  std::vector<std::uint8_t> in = {10, 20, 30};
  std::vector<std::uint8_t> dst(10, 0);
  StreamUnderTest e(Pcm(1, 8000, 8), Analysis());
  ACMSTREAMHEADER h{};
  h.cbStruct = sizeof h;
  h.pbSrc = in.data();
  h.cbSrcLength = 3;
  h.pbDst = dst.data();
  h.cbDstLength = 10;
  ASSERT_EQ(acmStreamPrepareHeader(e.handle(), &h, 0), 0u);
  ASSERT_EQ(acmStreamConvert(e.handle(), &h, ACM_STREAMCONVERTF_BLOCKALIGN), 0u);
  EXPECT_EQ(h.cbSrcLengthUsed, 3u);
  EXPECT_EQ(h.cbDstLengthUsed, 6u);
  EXPECT_EQ(std::vector<std::uint8_t>(dst.begin() + 6, dst.end()), std::vector<std::uint8_t>(4, 0));
  ASSERT_EQ(acmStreamUnprepareHeader(e.handle(), &h, 0), 0u);
}

TEST_F(AcmSampleConversion, AnEmptyEndFlushesTheStagedFramesAsOnePaddedBlock) {
  // 100 frames are fewer than a block's 505: they wait, and an END with no
  // source at all (no buffer behind it either) gives them out as one block.
  StreamUnderTest s(Analysis(), ImaAdpcm(1, 8000, 256));
  ASSERT_EQ(s.openResult(), 0u);
  EXPECT_TRUE(s.Convert(std::vector<std::uint8_t>(200, 0x11)).empty());
  EXPECT_EQ(s.Convert({}, platform::ACM_STREAMCONVERTF_END, nullptr, nullptr, 512).size(), 256u);
}

TEST_F(AcmSampleConversion, ImaAdpcmBlocksDecodeStepByStep) {
  // One mono block of 8 bytes: header (first sample 1000, step index 0),
  // then 8 codes, low nibble first.
  const FormatRecord adpcm = ImaAdpcm(1, 8000, 8);
  std::vector<std::uint8_t> block = {0xE8, 0x03, 0x00, 0x00, 0x77, 0x00, 0x88, 0x08};
  StreamUnderTest s(adpcm, Analysis());
  ASSERT_EQ(s.openResult(), 0u);
  auto out = Int16s(s.Convert(block));
  ASSERT_EQ(out.size(), 9u);
  EXPECT_EQ(out[0], 1000);
  EXPECT_EQ(out[1], 1011);  // code 7, step 7: 7/8 + 7 + 7/2 + 7/4 = 0 + 7 + 3 + 1
  EXPECT_EQ(out[2], 1041);  // index 8, step 16: 2 + 16 + 8 + 4
  EXPECT_EQ(out[3], 1045);  // code 0, index 16, step 34: 34/8 = 4
  EXPECT_EQ(out[4], 1048);  // code 0, index 15, step 31: 31/8 = 3
  EXPECT_EQ(out[5], 1045);  // code 8 (sign only), index 14, step 28: -28/8 = -3
}

TEST_F(AcmSampleConversion, HostileImaAdpcmHeadersDecodeWithinBounds) {
  // A step index far out of range and a first sample at the extreme: the
  // decoder clamps and stays inside the block and the output.
  const FormatRecord adpcm = ImaAdpcm(2, 8000, 16);
  std::vector<std::uint8_t> block = {0xFF, 0x7F, 0xFF, 0xFF, 0x00, 0x80, 0xC8, 0x00,
                                     0x77, 0x77, 0x77, 0x77, 0xFF, 0xFF, 0xFF, 0xFF};
  StreamUnderTest s(adpcm, Pcm(2, 8000, 16));
  ASSERT_EQ(s.openResult(), 0u);
  auto out = Int16s(s.Convert(block));
  ASSERT_EQ(out.size(), 2u * 9u);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], -32768);
  EXPECT_EQ(out[2], 32767);   // rising codes clip at the top
  EXPECT_EQ(out[3], -32768);  // falling codes clip at the bottom
}

}  // namespace
}  // namespace corvane::platform

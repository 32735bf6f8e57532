// The telephony codecs of the conversion streams checked against decoders
// and encoders written elsewhere: sox for GSM 06.10, Microsoft ADPCM,
// 64-bit float, G.711 and IMA ADPCM; the codec library's own reference
// path for G.722 and G.726 of the registered tags, which sox does not read
// (ffmpeg's own tags are checked against ffmpeg in the wave control's
// tests).
#include <gtest/gtest.h>

#include <spandsp.h>

#include <cmath>
#include <functional>
#include <utility>
#include <numbers>

#include "support/wave_bytes.h"
#include "tests/acm/sox_fixture.h"

namespace corvane::platform {
namespace {

using testing::FormatRecord;
using testing::Int16s;
using testing::SnrDb;
using testing::StreamUnderTest;

int WorstDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b, std::size_t n) {
  int worst = 0;
  for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

class CodecsWithSox : public corvane::testing::SoxAcmTest {
 protected:
  // Speech-like test signal made by sox: a swept tone with noise, 16-bit,
// the same on every run.
  void MakeSignal(const std::string& path, int rate, int channels, double seconds) {
    Sox("-R -r " + std::to_string(rate) + " -n -c " + std::to_string(channels) + " -b 16 -e signed-integer '" + path +
        "' synth " + std::to_string(seconds) + " sine 200-3000 synth " + std::to_string(seconds) +
        " whitenoise amod 0.3 vol 0.7");
  }
};

// Files sox encodes, decoded by our streams and by sox: the same samples.
TEST_F(CodecsWithSox, DecodingMatchesSoxBitForBit) {
  struct Case {
    const char* name;
    const char* encoding;
    int rate;
    int channels;
  } cases[] = {
      {"gsm 6.10", "-e gsm-full-rate", 8000, 1},
      {"microsoft adpcm mono", "-e ms-adpcm", 8000, 1},
      {"microsoft adpcm stereo", "-e ms-adpcm", 22050, 2},
      {"float 64 from 16-bit samples", "-e floating-point -b 64", 8000, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = folder_.File("original.wav"), coded = folder_.File("coded.wav"),
                      reference = folder_.File("reference.wav");
    MakeSignal(original, c.rate, c.channels, 0.7);
    Sox("'" + original + "' " + c.encoding + " '" + coded + "'");
    Sox("-D '" + coded + "' -e signed-integer -b 16 '" + reference + "'");
    FormatRecord codedFormat, referenceFormat;
    const auto codedData = Load(coded, &codedFormat);
    const auto expected = Int16s(Load(reference, &referenceFormat));
    StreamUnderTest s(codedFormat, referenceFormat);
    ASSERT_EQ(s.openResult(), 0u);
    const auto got = Int16s(s.Convert(codedData));
    // sox may end the audio at the signal's length inside the last block.
    ASSERT_GE(got.size(), expected.size());
    ASSERT_GT(expected.size(), 5000u);
    EXPECT_EQ(WorstDifference(got, expected, expected.size()), 0);
    if (std::string(c.name).starts_with("float")) {
      EXPECT_EQ(expected, Load16(original)) << "exact in 16 bits";
    }
  }
}

// G.722 and G.726 of the registered tags: no tool here decodes them from a
// wave file (libsndfile's G.721 reader parts from the codec standard's
// packing, ffmpeg reads every G.726 tag from the high bit), so the codec
// library's own decoder is the reference, and the original signal gives
// the SNR.
TEST_F(CodecsWithSox, G722AndG726DecodingMatchTheReferenceDecoder) {
  struct Case {
    const char* name;
    int rate;
    std::function<std::vector<std::uint8_t>(const std::vector<std::int16_t>&)> encode;
    std::function<std::vector<std::int16_t>(const std::vector<std::uint8_t>&)> decode;
    FormatRecord format;
    int delay;        // samples the codec delays its output by
    double minSnrDb;  // of the decoded signal against the original
  };
  auto g726Format = [](std::uint16_t tag, std::uint16_t bits) {
    FormatRecord f = testing::Format(tag, 1, 8000, bits);
    f.wfx.nBlockAlign = bits;
    f.wfx.nAvgBytesPerSec = 1000u * bits;
    return f;
  };
  FormatRecord g722 = testing::Format(WAVE_FORMAT_G722_ADPCM, 1, 16000, 4);
  g722.wfx.nBlockAlign = 1;
  g722.wfx.nAvgBytesPerSec = 8000;
  auto g726 = [](int bits) {
    return std::pair{
        std::function<std::vector<std::uint8_t>(const std::vector<std::int16_t>&)>(
            [bits](const std::vector<std::int16_t>& pcm) {
              g726_state_t* e = g726_init(nullptr, bits * 8000, G726_ENCODING_LINEAR, G726_PACKING_RIGHT);
              std::vector<std::uint8_t> out(pcm.size());
              out.resize(static_cast<std::size_t>(g726_encode(e, out.data(), pcm.data(), static_cast<int>(pcm.size()))));
              g726_free(e);
              return out;
            }),
        std::function<std::vector<std::int16_t>(const std::vector<std::uint8_t>&)>(
            [bits](const std::vector<std::uint8_t>& codes) {
              g726_state_t* d = g726_init(nullptr, bits * 8000, G726_ENCODING_LINEAR, G726_PACKING_RIGHT);
              std::vector<std::int16_t> out(codes.size() * 8);
              out.resize(static_cast<std::size_t>(g726_decode(d, out.data(), codes.data(), static_cast<int>(codes.size()))));
              g726_free(d);
              return out;
            })};
  };
  const auto g726at32 = g726(4), g726at40 = g726(5), g726at16 = g726(2);
  const Case cases[] = {
      {"g.722 64 kbit/s", 16000,
       [](const std::vector<std::int16_t>& pcm) {
         g722_encode_state_t* e = g722_encode_init(nullptr, 64000, 0);
         std::vector<std::uint8_t> out(pcm.size());
         out.resize(static_cast<std::size_t>(g722_encode(e, out.data(), pcm.data(), static_cast<int>(pcm.size()))));
         g722_encode_free(e);
         return out;
       },
       [](const std::vector<std::uint8_t>& codes) {
         g722_decode_state_t* d = g722_decode_init(nullptr, 64000, 0);
         std::vector<std::int16_t> out(codes.size() * 2);
         out.resize(static_cast<std::size_t>(g722_decode(d, out.data(), codes.data(), static_cast<int>(codes.size()))));
         g722_decode_free(d);
         return out;
       },
       g722, 22, 15},
      {"g.726 32 kbit/s", 8000, g726at32.first, g726at32.second, g726Format(WAVE_FORMAT_G726_ADPCM, 4), 0, 15},
      {"g.721 tag", 8000, g726at32.first, g726at32.second, g726Format(WAVE_FORMAT_G721_ADPCM, 4), 0, 15},
      {"g.726 40 kbit/s", 8000, g726at40.first, g726at40.second, g726Format(WAVE_FORMAT_G726_ADPCM, 5), 0, 20},
      {"g.726 16 kbit/s", 8000, g726at16.first, g726at16.second, g726Format(WAVE_FORMAT_G726_ADPCM, 2), 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = folder_.File("original.wav");
    MakeSignal(original, c.rate, 1, 1.0);
    const auto pcm = Load16(original);
    const auto codes = c.encode(pcm);
    const auto expected = c.decode(codes);
    ASSERT_GT(expected.size(), pcm.size() - 16);
    StreamUnderTest s(c.format, testing::Pcm(1, static_cast<std::uint32_t>(c.rate), 16));
    ASSERT_EQ(s.openResult(), 0u);
    auto got = Int16s(s.Convert(codes));
    got.resize(std::min(got.size(), expected.size()));
    EXPECT_EQ(got, std::vector<std::int16_t>(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(got.size())));
    ASSERT_GT(got.size(), static_cast<std::size_t>(c.delay) + 1000);
    const std::vector<std::int16_t> aligned(got.begin() + c.delay, got.end());
    const double snr = SnrDb(pcm, aligned, 100);
    EXPECT_GT(snr, c.minSnrDb);
    RecordProperty(std::string(c.name) + "_snr_db", std::to_string(snr));
  }
}

// What our streams encode: sox reads it back exactly as our decoder does,
// with the length of the padded signal. GSM 06.10 is defined bit for bit,
// so its bytes are sox's own; for G.711 and IMA ADPCM the encoders may
// round differently at decision levels (sox's IMA encoder also searches
// ahead), and ours must code the signal within 1 dB of sox's.
TEST_F(CodecsWithSox, EncodingReadsBackInSoxAndCodesNearlyAsWellAsItsEncoder) {
  struct Case {
    const char* name;
    FormatRecord format;
    const char* soxEncoding;
    std::size_t blockFrames;
    bool sameBytesAsSox;
  } cases[] = {
      {"mu-law", testing::Format(WAVE_FORMAT_MULAW, 1, 8000, 8), "-e u-law", 1, false},
      {"a-law", testing::Format(WAVE_FORMAT_ALAW, 1, 8000, 8), "-e a-law", 1, false},
      {"gsm 6.10", testing::Gsm610(), "-e gsm-full-rate", 320, true},
      {"ima adpcm", testing::ImaAdpcm(1, 8000, 256), "-e ima-adpcm", 505, false},
  };
  const std::string original = folder_.File("original.wav");
  MakeSignal(original, 8000, 1, 1.0);
  FormatRecord pcmFormat;
  const auto pcmBytes = Load(original, &pcmFormat);
  const auto pcm = Int16s(pcmBytes);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamUnderTest encode(pcmFormat, c.format);
    ASSERT_EQ(encode.openResult(), 0u);
    const auto coded = encode.Convert(pcmBytes, ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_END);
    ASSERT_EQ(coded.size(), (pcm.size() + c.blockFrames - 1) / c.blockFrames * c.format.wfx.nBlockAlign);
    const std::string ours = folder_.File("ours.wav"), oursDecoded = folder_.File("ours16.wav");
    WriteWave(ours, c.format, coded);
    Sox("-D '" + ours + "' -e signed-integer -b 16 '" + oursDecoded + "'");
    const auto soxReadsOurs = Load16(oursDecoded);

    StreamUnderTest decode(c.format, pcmFormat);
    ASSERT_EQ(decode.openResult(), 0u);
    EXPECT_EQ(soxReadsOurs, Int16s(decode.Convert(coded)));
    EXPECT_EQ(soxReadsOurs.size(), (pcm.size() + c.blockFrames - 1) / c.blockFrames * c.blockFrames);

    const std::string theirs = folder_.File("theirs.wav"), theirsDecoded = folder_.File("theirs16.wav");
    Sox("'" + original + "' " + c.soxEncoding + " '" + theirs + "'");
    Sox("-D '" + theirs + "' -e signed-integer -b 16 '" + theirsDecoded + "'");
    const double ourSnr = SnrDb(pcm, soxReadsOurs), theirSnr = SnrDb(pcm, Load16(theirsDecoded));
    EXPECT_GT(ourSnr, theirSnr - 1.0) << "ours " << ourSnr << " dB, sox's " << theirSnr << " dB";
    RecordProperty(std::string(c.name) + "_snr_db", std::to_string(ourSnr));
    RecordProperty(std::string(c.name) + "_sox_snr_db", std::to_string(theirSnr));
    if (c.sameBytesAsSox) {
      FormatRecord theirFormat;
      const auto theirData = Load(theirs, &theirFormat);
      // sox keeps its data chunk even with a zero byte.
      EXPECT_EQ(theirData.size(), coded.size() + coded.size() % 2);
      std::size_t firstDifference = 0;
      while (firstDifference < std::min(coded.size(), theirData.size()) && coded[firstDifference] == theirData[firstDifference])
        ++firstDifference;
      EXPECT_EQ(firstDifference, std::min(coded.size(), theirData.size()));
    }
  }
}

// G.726 codes run on through the bytes: a stream of single-byte blocks
// takes every byte it is given and keeps what is short of a group of 8
// codes; one of whole groups takes whole groups. Either way the end of the
// stream, when it does not ask for whole blocks only, decodes the part
// group too: fed in uneven pieces, the stream gives what the codec library
// decodes from all the bytes at once.
TEST_F(CodecsWithSox, G726CodesRunOnThroughUnevenPiecesToTheLastPartGroup) {
  struct Case {
    std::uint16_t tag;
    int bits;
    int packing;
  } cases[] = {{WAVE_FORMAT_G726_ADPCM, 3, G726_PACKING_RIGHT},
               {WAVE_FORMAT_ITU_G726_ADPCM, 3, G726_PACKING_LEFT},
               {WAVE_FORMAT_ITU_G726_ADPCM, 2, G726_PACKING_LEFT}};
  const std::string original = folder_.File("original.wav");
  MakeSignal(original, 8000, 1, 0.5);
  const auto pcm = Load16(original);
  for (const Case& c : cases) {
    g726_state_t* e = g726_init(nullptr, c.bits * 8000, G726_ENCODING_LINEAR, c.packing);
    std::vector<std::uint8_t> codes(pcm.size());
    codes.resize(static_cast<std::size_t>(g726_encode(e, codes.data(), pcm.data(), static_cast<int>(pcm.size()))));
    g726_free(e);
    codes.resize(codes.size() / static_cast<std::size_t>(c.bits) * static_cast<std::size_t>(c.bits) + 1);
    g726_state_t* d = g726_init(nullptr, c.bits * 8000, G726_ENCODING_LINEAR, c.packing);
    std::vector<std::int16_t> expected(codes.size() * 8);
    expected.resize(static_cast<std::size_t>(g726_decode(d, expected.data(), codes.data(), static_cast<int>(codes.size()))));
    g726_free(d);
    const std::size_t wholeGroups = codes.size() / static_cast<std::size_t>(c.bits);
    ASSERT_GT(expected.size(), wholeGroups * 8) << "a part group ends the codes";

    for (int blockAlign : {1, c.bits}) {
      SCOPED_TRACE("tag " + std::to_string(c.tag) + ", " + std::to_string(c.bits) + " bits, block " +
                   std::to_string(blockAlign));
      FormatRecord format = testing::Format(c.tag, 1, 8000, static_cast<std::uint16_t>(c.bits));
      format.wfx.nBlockAlign = static_cast<std::uint16_t>(blockAlign);
      format.wfx.nAvgBytesPerSec = 1000u * static_cast<std::uint32_t>(c.bits);
      // A roomy destination, and one of 10 samples that holds the stream
      // back; an end that allows a part block, and one that does not.
      const std::uint32_t endFlags[] = {ACM_STREAMCONVERTF_END,
                                        ACM_STREAMCONVERTF_END | ACM_STREAMCONVERTF_BLOCKALIGN};
      for (const auto& [room, end] : {std::pair{64u, endFlags[0]}, std::pair{20u, endFlags[0]},
                                      std::pair{64u, endFlags[1]}, std::pair{20u, endFlags[1]}}) {
        StreamUnderTest s(format, testing::Pcm(1, 8000, 16));
        ASSERT_EQ(s.openResult(), 0u);
        std::uint32_t oneByte = 0;
        ASSERT_EQ(acmStreamSize(s.handle(), 1, &oneByte, ACM_STREAMSIZEF_SOURCE), 0u);
        EXPECT_EQ(oneByte, blockAlign == 1 ? 16u : 0u) << "a byte may complete a group";
        std::vector<std::int16_t> got;
        std::vector<std::uint8_t> left;  // what the stream did not take, as a caller keeps it
        std::size_t at = 0;
        for (std::size_t piece = 1; at < codes.size(); piece = piece % 7 + 1) {
          const std::size_t n = std::min(piece, codes.size() - at);
          left.insert(left.end(), codes.begin() + static_cast<std::ptrdiff_t>(at),
                      codes.begin() + static_cast<std::ptrdiff_t>(at + n));
          at += n;
          std::uint32_t used = 0;
          const auto out = Int16s(s.Convert(left, ACM_STREAMCONVERTF_BLOCKALIGN, nullptr, &used, room));
          EXPECT_EQ(used % static_cast<std::uint32_t>(blockAlign), 0u);
          if (blockAlign == 1 && room == 64) {
            EXPECT_EQ(used, left.size());
          }
          left.erase(left.begin(), left.begin() + used);
          got.insert(got.end(), out.begin(), out.end());
        }
        for (int round = 0; round < 1000; ++round) {
          std::uint32_t used = 0;
          const auto tail = Int16s(s.Convert(left, end, nullptr, &used, room));
          left.erase(left.begin(), left.begin() + used);
          got.insert(got.end(), tail.begin(), tail.end());
          if (tail.empty()) break;
        }
        if (end & ACM_STREAMCONVERTF_BLOCKALIGN) {
          EXPECT_EQ(got, std::vector<std::int16_t>(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(wholeGroups * 8)));
        } else {
          EXPECT_EQ(got, expected);
        }
      }
    }
  }
}

}  // namespace
}  // namespace corvane::platform

// Decoding of Microsoft ADPCM blocks in the WAV layout. A block starts with
// a header per channel, field by field across the channels: the predictor
// number (1 byte), the step (16-bit), the newer and the older of two
// samples (16-bit each); the older sample is the block's first, the newer
// its second. One 4-bit code per sample follows, high nibble first, the
// channels taking turns code by code.
#include <algorithm>

#include "platform/acm/block_codec.h"

namespace corvane::platform::acm {

namespace {

// How the step grows or shrinks after each code, in 1/256.
constexpr int kStepAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                     768, 614, 512, 409, 307, 230, 230, 230};
constexpr int kMinStep = 16;
constexpr int kMaxStep = 1 << 20;

std::int16_t LoadI16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | (p[1] << 8)); }

struct MsChannel {
  int coef1 = 0, coef2 = 0;
  int step = kMinStep;
  int newer = 0, older = 0;

  std::int16_t Next(int code) {
    // The prediction is floored (an arithmetic shift), as the common
    // decoders do; wide, since a record may hold any coefficients.
    const auto predicted = static_cast<int>((std::int64_t{newer} * coef1 + std::int64_t{older} * coef2) >> 8);
    const int signedCode = code >= 8 ? code - 16 : code;
    const int sample = std::clamp(predicted + signedCode * step, -32768, 32767);
    older = newer;
    newer = sample;
    // A hostile block could grow the step without end; real ones stay far
    // below the cap.
    step = std::clamp(kStepAdaptation[code] * step / 256, kMinStep, kMaxStep);
    return static_cast<std::int16_t>(sample);
  }
};

class MsAdpcmDecoder final : public BlockDecoder {
 public:
  explicit MsAdpcmDecoder(const SampleLayout& layout) : layout_(layout) {}

  void Decode(const std::uint8_t* src, std::uint32_t blocks, std::int16_t* out) override {
    const std::size_t blockOut = static_cast<std::size_t>(layout_.framesPerBlock) * static_cast<std::size_t>(layout_.channels);
    for (std::uint32_t b = 0; b < blocks; ++b)
      DecodeBlock(src + static_cast<std::size_t>(b) * layout_.blockAlign, out + b * blockOut);
  }

 private:
  void DecodeBlock(const std::uint8_t* block, std::int16_t* out) {
    const int ch = layout_.channels;  // 1 or 2
    MsChannel state[2];
    const int lastCoefficient = static_cast<int>(layout_.coefficients.size()) - 1;
    for (int c = 0; c < ch; ++c) {
      // A predictor number beyond the record's list takes its last pair.
      const auto& pair = layout_.coefficients[static_cast<std::size_t>(std::min<int>(block[c], lastCoefficient))];
      state[c].coef1 = pair.first;
      state[c].coef2 = pair.second;
      state[c].step = std::clamp<int>(LoadI16(block + ch + 2 * c), kMinStep, kMaxStep);
      state[c].newer = LoadI16(block + 3 * ch + 2 * c);
      state[c].older = LoadI16(block + 5 * ch + 2 * c);
      out[c] = static_cast<std::int16_t>(state[c].older);
      out[ch + c] = static_cast<std::int16_t>(state[c].newer);
    }
    const std::uint8_t* codes = block + 7 * ch;
    const std::size_t samples = (static_cast<std::size_t>(layout_.framesPerBlock) - 2) * static_cast<std::size_t>(ch);
    for (std::size_t i = 0; i < samples; ++i) {
      const std::uint8_t byte = codes[i / 2];
      const int code = (i & 1) ? (byte & 0x0F) : (byte >> 4);
      out[2 * static_cast<std::size_t>(ch) + i] = state[i % static_cast<std::size_t>(ch)].Next(code);
    }
  }

  SampleLayout layout_;
};

}  // namespace

std::unique_ptr<BlockDecoder> MakeMsAdpcmDecoder(const SampleLayout& layout) {
  return std::make_unique<MsAdpcmDecoder>(layout);
}

}  // namespace corvane::platform::acm

/*
 * Turns IMA ADPCM blocks into interleaved 16-bit samples. The decoder class walks a run of blocks
 * and hands each one to the free function, which seeds every channel from the block's own header
 * and then steps through its codes. No predictor or index passes from one block to the next, so
 * blocks decode independently.
 */
#include "platform/acm/ima_adpcm_block.h"

#include "platform/acm/block_codec.h"

namespace corvane::platform::acm {


void DecodeImaAdpcmBlock(const std::uint8_t* block, std::uint32_t blockAlign, int channels,
                         std::uint32_t frames, std::int16_t* out) {
  const std::uint32_t ch = static_cast<std::uint32_t>(channels);
  const std::uint32_t header = 4 * ch;
  // Leaves out untouched when there is nothing to decode or the headers do not fit.
  if (frames == 0 || blockAlign < header) return;
  ImaChannel state[8];
  for (std::uint32_t c = 0; c < ch && c < 8; ++c) {
    const std::uint8_t* h = block + 4 * c;
    state[c].predictor = static_cast<std::int16_t>(h[0] | (h[1] << 8));
    state[c].index = std::clamp(static_cast<int>(h[2]), 0, 88);
    out[c] = static_cast<std::int16_t>(state[c].predictor);
  }
  // Codes follow in groups of 8 samples per channel.
  const std::uint8_t* codes = block + header;
  const std::uint32_t codeBytes = blockAlign - header;
  // Frame 0 came from the headers.
  std::uint32_t frame = 1;
  for (std::uint32_t group = 0; frame < frames; ++group, frame += 8) {
    for (std::uint32_t c = 0; c < ch; ++c) {
      // With 2 channels, group 1 of channel 1 starts at byte (1 * 2 + 1) * 4 = 12.
      const std::uint32_t word = (group * ch + c) * 4;
      // A block too short for its frame count ends here, leaving the remaining samples unwritten.
      if (word + 4 > codeBytes) return;
      for (std::uint32_t k = 0; k < 8 && frame + k < frames; ++k) {
        const std::uint8_t byte = codes[word + k / 2];
        const int code = (k & 1) ? (byte >> 4) : (byte & 0x0F);
        out[(frame + k) * ch + c] = state[c].Step(code);
      }
    }
  }
}

namespace {

class ImaAdpcmDecoder final : public BlockDecoder {
 public:
  explicit ImaAdpcmDecoder(const SampleLayout& layout) : layout_(layout) {}
  void Decode(const std::uint8_t* src, std::uint32_t blocks, std::int16_t* out) override {
    // Counted in samples, not bytes: 505 stereo frames advance out by 1010.
    const std::size_t blockOut = static_cast<std::size_t>(layout_.framesPerBlock) * static_cast<std::size_t>(layout_.channels);
    for (std::uint32_t b = 0; b < blocks; ++b)
      DecodeImaAdpcmBlock(src + static_cast<std::size_t>(b) * layout_.blockAlign, layout_.blockAlign, layout_.channels,
                          layout_.framesPerBlock, out + b * blockOut);
  }

 private:
  SampleLayout layout_;
};

}  // namespace

std::unique_ptr<BlockDecoder> MakeImaAdpcmDecoder(const SampleLayout& layout) {
  return std::make_unique<ImaAdpcmDecoder>(layout);
}

}  // namespace corvane::platform::acm

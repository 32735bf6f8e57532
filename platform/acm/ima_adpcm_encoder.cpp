// Encoding of IMA ADPCM blocks in the WAV layout. Each block's header holds
// the block's first sample and the step index reached so far; the index
// carries on from block to block, the predictor restarts at the header's
// sample, as the decoder does.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/acm/block_codec.h"
#include "platform/acm/ima_adpcm_block.h"

namespace corvane::platform::acm {

namespace {

// The code whose step brings the predictor nearest to `sample`: of the
// eight magnitudes on the side of the difference, the one with the least
// error after the decoder's own step (no worse than the usual bit-by-bit
// choice, which can land one step short).
int CodeFor(const ImaChannel& state, int sample) {
  const int sign = sample < state.predictor ? 8 : 0;
  int best = sign;
  int bestError = -1;
  for (int magnitude = 0; magnitude < 8; ++magnitude) {
    ImaChannel trial = state;
    const int error = std::abs(trial.Step(sign | magnitude) - sample);
    if (bestError < 0 || error < bestError) {
      bestError = error;
      best = sign | magnitude;
    }
  }
  return best;
}

class ImaAdpcmEncoder final : public BlockEncoder {
 public:
  explicit ImaAdpcmEncoder(const SampleLayout& layout)
      : layout_(layout), channels_(static_cast<std::uint32_t>(layout.channels)), state_(channels_) {}

  void Encode(const std::int16_t* frames, std::uint32_t blocks, std::uint8_t* dst) override {
    const std::size_t blockFrames = layout_.framesPerBlock;
    for (std::uint32_t b = 0; b < blocks; ++b)
      EncodeBlock(frames + b * blockFrames * channels_, dst + static_cast<std::size_t>(b) * layout_.blockAlign);
  }

  void Reset() override { state_.assign(channels_, ImaChannel{}); }

 private:
  void EncodeBlock(const std::int16_t* in, std::uint8_t* block) {
    std::memset(block, 0, layout_.blockAlign);
    for (std::uint32_t c = 0; c < channels_; ++c) {
      ImaChannel& s = state_[c];
      s.predictor = in[c];
      std::uint8_t* h = block + 4 * c;
      h[0] = static_cast<std::uint8_t>(in[c] & 0xFF);
      h[1] = static_cast<std::uint8_t>((in[c] >> 8) & 0xFF);
      h[2] = static_cast<std::uint8_t>(s.index);
    }
    std::uint8_t* codes = block + 4 * channels_;
    const std::uint32_t frames = layout_.framesPerBlock;
    std::uint32_t frame = 1;
    for (std::uint32_t group = 0; frame < frames; ++group, frame += 8) {
      for (std::uint32_t c = 0; c < channels_; ++c) {
        std::uint8_t* word = codes + (group * channels_ + c) * 4;
        for (std::uint32_t k = 0; k < 8 && frame + k < frames; ++k) {
          const int code = CodeFor(state_[c], in[(frame + k) * channels_ + c]);
          state_[c].Step(code);
          word[k / 2] |= static_cast<std::uint8_t>((k & 1) ? code << 4 : code);
        }
      }
    }
  }

  SampleLayout layout_;
  std::uint32_t channels_;
  std::vector<ImaChannel> state_;
};

}  // namespace

std::unique_ptr<BlockEncoder> MakeImaAdpcmEncoder(const SampleLayout& layout) {
  return std::make_unique<ImaAdpcmEncoder>(layout);
}

}  // namespace corvane::platform::acm

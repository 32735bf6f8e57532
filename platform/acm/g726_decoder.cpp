// G.726 at 16 to 40 kbit/s through the codec library. The codes form one
// bit stream through the bytes, taken from each byte's low or high bits
// as the layout says: a block of as many bytes as a code has bits holds 8
// codes whatever bits the earlier bytes left over, and a part block at the
// end holds as many codes as its bits complete.
//
// Codes from the high bit mark files of ffmpeg's coder, which at 40 kbit/s
// lets the predictor's zero coefficients leak by 2^-8 per sample as at the
// other rates, where the standard leaks them by 2^-9. Its encoder predicts
// with that leak, so its 40 kbit/s files decode with it too: by the
// standard they come out at some 3 dB against ffmpeg's own decode, with
// the leak at over 40 dB.
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

#include <algorithm>

#include "platform/acm/block_codec.h"

namespace corvane::platform::acm {

namespace {

class G726Decoder final : public BlockDecoder {
 public:
  explicit G726Decoder(const SampleLayout& layout)
      : bits_(layout.codeBits),
        ffmpegLeak_(layout.codesFromHighBit && layout.codeBits == 5),
        // With ffmpeg's leak the codes are unpacked here, one at a time.
        packing_(ffmpegLeak_ ? G726_PACKING_NONE
                             : (layout.codesFromHighBit ? G726_PACKING_LEFT : G726_PACKING_RIGHT)),
        state_(g726_init(nullptr, bits_ * 8000, G726_ENCODING_LINEAR, packing_)) {}
  ~G726Decoder() override {
    if (state_) g726_free(state_);
  }
  G726Decoder(const G726Decoder&) = delete;
  G726Decoder& operator=(const G726Decoder&) = delete;

  void Decode(const std::uint8_t* src, std::uint32_t blocks, std::int16_t* out) override {
    const std::size_t want = static_cast<std::size_t>(blocks) * 8;
    std::fill(out + Run(src, blocks * static_cast<std::uint32_t>(bits_), out, want), out + want, std::int16_t{0});
  }
  bool DecodesParts() const override { return true; }
  std::uint32_t DecodePart(const std::uint8_t* src, std::uint32_t bytes, std::int16_t* out) override {
    return static_cast<std::uint32_t>(Run(src, std::min<std::uint32_t>(bytes, static_cast<std::uint32_t>(bits_)), out, 8));
  }
  void Reset() override {
    if (state_) g726_init(state_, bits_ * 8000, G726_ENCODING_LINEAR, packing_);
    held_ = 0;
    heldBits_ = 0;
  }

 private:
  // Decodes `bytes` bytes into at most `room` samples; the samples given.
  std::size_t Run(const std::uint8_t* src, std::uint32_t bytes, std::int16_t* out, std::size_t room) {
    if (!state_ || bytes == 0) return 0;
    if (ffmpegLeak_) return RunWithFfmpegLeak(src, bytes, out, room);
    const int got = g726_decode(state_, out, src, static_cast<int>(bytes));
    return std::min(room, static_cast<std::size_t>(std::max(0, got)));
  }

  std::size_t RunWithFfmpegLeak(const std::uint8_t* src, std::uint32_t bytes, std::int16_t* out, std::size_t room) {
    std::size_t given = 0;
    for (std::uint32_t i = 0; i < bytes; ++i) {
      held_ = (held_ << 8 | src[i]) & 0xFFFF;
      heldBits_ += 8;
      while (heldBits_ >= bits_) {
        heldBits_ -= bits_;
        const auto code = static_cast<std::uint8_t>(held_ >> heldBits_ & ((1u << bits_) - 1));
        std::int16_t sample = 0;
        const std::int16_t* b = state_->b;
        std::int16_t before[6];
        std::copy(b, b + 6, before);
        g726_decode(state_, &sample, &code, 1);
        // The standard's update took b >> 9 off each coefficient; ffmpeg's
        // takes b >> 8. A transition reset (all coefficients 0) stays.
        if (std::any_of(b, b + 6, [](std::int16_t v) { return v != 0; }))
          for (int k = 0; k < 6; ++k)
            state_->b[k] = static_cast<std::int16_t>(state_->b[k] + (before[k] >> 9) - (before[k] >> 8));
        if (given < room) out[given++] = sample;
      }
    }
    return given;
  }

  int bits_;
  bool ffmpegLeak_;
  int packing_;
  g726_state_t* state_;
  // Unpacking for ffmpeg's leak: bits of the last bytes not yet a code.
  std::uint32_t held_ = 0;
  int heldBits_ = 0;
};

}  // namespace

std::unique_ptr<BlockDecoder> MakeG726Decoder(const SampleLayout& layout) {
  return std::make_unique<G726Decoder>(layout);
}

}  // namespace corvane::platform::acm

// G.726 at 16 to 40 kbit/s through the codec library. The codes form one
// bit stream through the bytes, taken from each byte's low or high bits
// as the layout says: a block of as many bytes as a code has bits holds 8
// codes whatever bits the earlier bytes left over, and a part block at the
// end holds as many codes as its bits complete.
#include <spandsp.h>

#include <algorithm>

#include "platform/acm/block_codec.h"

namespace corvane::platform::acm {

namespace {

class G726Decoder final : public BlockDecoder {
 public:
  explicit G726Decoder(const SampleLayout& layout)
      : bits_(layout.codeBits),
        packing_(layout.codesFromHighBit ? G726_PACKING_LEFT : G726_PACKING_RIGHT),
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
  }

 private:
  // Decodes `bytes` bytes into at most `room` samples; the samples given.
  std::size_t Run(const std::uint8_t* src, std::uint32_t bytes, std::int16_t* out, std::size_t room) {
    if (!state_ || bytes == 0) return 0;
    const int got = g726_decode(state_, out, src, static_cast<int>(bytes));
    return std::min(room, static_cast<std::size_t>(std::max(0, got)));
  }

  int bits_;
  int packing_;
  g726_state_t* state_;
};

}  // namespace

std::unique_ptr<BlockDecoder> MakeG726Decoder(const SampleLayout& layout) {
  return std::make_unique<G726Decoder>(layout);
}

}  // namespace corvane::platform::acm

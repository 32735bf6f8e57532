// G.726 at 16 to 40 kbit/s through the codec library, with the codes
// packed from the low bit of each byte: a block of as many bytes as the
// code has bits holds 8 codes.
#include <spandsp.h>

#include <algorithm>

#include "platform/acm/block_codec.h"

namespace corvane::platform::acm {

namespace {

class G726Decoder final : public BlockDecoder {
 public:
  explicit G726Decoder(int codeBits)
      : bits_(codeBits), state_(g726_init(nullptr, codeBits * 8000, G726_ENCODING_LINEAR, G726_PACKING_RIGHT)) {}
  ~G726Decoder() override {
    if (state_) g726_free(state_);
  }
  G726Decoder(const G726Decoder&) = delete;
  G726Decoder& operator=(const G726Decoder&) = delete;

  void Decode(const std::uint8_t* src, std::uint32_t blocks, std::int16_t* out) override {
    const std::size_t want = static_cast<std::size_t>(blocks) * 8;
    std::size_t got = 0;
    if (state_)
      got = static_cast<std::size_t>(
          std::max(0, g726_decode(state_, out, src, static_cast<int>(blocks) * bits_)));
    std::fill(out + std::min(got, want), out + want, std::int16_t{0});
  }
  void Reset() override {
    if (state_) g726_init(state_, bits_ * 8000, G726_ENCODING_LINEAR, G726_PACKING_RIGHT);
  }

 private:
  int bits_;
  g726_state_t* state_;
};

}  // namespace

std::unique_ptr<BlockDecoder> MakeG726Decoder(int codeBits) { return std::make_unique<G726Decoder>(codeBits); }

}  // namespace corvane::platform::acm

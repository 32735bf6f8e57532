// G.722 at 64 kbit/s through the codec library: each byte gives two
// 16 kHz samples.
#include <spandsp.h>

#include <algorithm>

#include "platform/acm/block_codec.h"

namespace corvane::platform::acm {

namespace {

constexpr int kBitRate = 64000;

class G722Decoder final : public BlockDecoder {
 public:
  // Given a null pointer the library allocates the state itself. If that fails, state_ stays null
  // and Decode gives silence.
  G722Decoder() : state_(g722_decode_init(nullptr, kBitRate, 0)) {}
  ~G722Decoder() override {
    if (state_) g722_decode_free(state_);
  }
  G722Decoder(const G722Decoder&) = delete;
  G722Decoder& operator=(const G722Decoder&) = delete;

  void Decode(const std::uint8_t* src, std::uint32_t blocks, std::int16_t* out) override {
    // A block is one byte here. When the library returns too few samples the remainder is zeroed:
    // 318 out of 320 leaves two zeros at the end.
    const std::size_t want = static_cast<std::size_t>(blocks) * 2;
    std::size_t got = 0;
    if (state_) got = static_cast<std::size_t>(std::max(0, g722_decode(state_, out, src, static_cast<int>(blocks))));
    std::fill(out + std::min(got, want), out + want, std::int16_t{0});
  }
  void Reset() override {
    // Starts the existing state afresh in place, so the pointer stays valid.
    if (state_) g722_decode_init(state_, kBitRate, 0);
  }

 private:
  g722_decode_state_t* state_;
};

}  // namespace

std::unique_ptr<BlockDecoder> MakeG722Decoder() { return std::make_unique<G722Decoder>(); }

}  // namespace corvane::platform::acm

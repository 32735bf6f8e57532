// GSM 06.10 full rate in the WAV49 layout (two 160-sample frames packed in
// 65 bytes) through the codec library, both ways.
#include <spandsp.h>

#include "platform/acm/block_codec.h"

namespace corvane::platform::acm {

namespace {

constexpr int kBlockBytes = 65;
constexpr int kBlockFrames = 320;

// Owns one library state. Copying is deleted because two owners would free it twice. The codec
// carries history from block to block, so decoder and encoder each hold a state of their own.
struct GsmState {
  GsmState() : state(gsm0610_init(nullptr, GSM0610_PACKING_WAV49)) {}
  ~GsmState() {
    if (state) gsm0610_free(state);
  }
  GsmState(const GsmState&) = delete;
  GsmState& operator=(const GsmState&) = delete;
  void Reset() {
    if (state) gsm0610_init(state, GSM0610_PACKING_WAV49);
  }
  gsm0610_state_t* state;
};

class Gsm610Decoder final : public BlockDecoder {
 public:
  // Blocks must come in stream order, since each decode builds on what the one before left in the
  // state. Block 2 starts at byte 130 and sample 640.
  void Decode(const std::uint8_t* src, std::uint32_t blocks, std::int16_t* out) override {
    for (std::uint32_t b = 0; b < blocks; ++b) {
      std::int16_t* frames = out + static_cast<std::size_t>(b) * kBlockFrames;
      // A missing state or a short result makes the whole block silent, so later blocks keep their
      // place in the output.
      if (!gsm_.state || gsm0610_decode(gsm_.state, frames, src + static_cast<std::size_t>(b) * kBlockBytes,
                                        kBlockBytes) != kBlockFrames)
        std::fill(frames, frames + kBlockFrames, std::int16_t{0});
    }
  }
  void Reset() override { gsm_.Reset(); }

 private:
  GsmState gsm_;
};

class Gsm610Encoder final : public BlockEncoder {
 public:
  void Encode(const std::int16_t* frames, std::uint32_t blocks, std::uint8_t* dst) override {
    for (std::uint32_t b = 0; b < blocks; ++b) {
      std::uint8_t* block = dst + static_cast<std::size_t>(b) * kBlockBytes;
      // A block that fails to encode becomes zero bytes, which keeps 65 bytes for every 320
      // frames, as Converter::EmitBlocks sizes its output by block count.
      if (!gsm_.state || gsm0610_encode(gsm_.state, block, frames + static_cast<std::size_t>(b) * kBlockFrames,
                                        kBlockFrames) != kBlockBytes)
        std::fill(block, block + kBlockBytes, std::uint8_t{0});
    }
  }
  void Reset() override { gsm_.Reset(); }

 private:
  GsmState gsm_;
};

}  // namespace

std::unique_ptr<BlockDecoder> MakeGsm610Decoder() { return std::make_unique<Gsm610Decoder>(); }
std::unique_ptr<BlockEncoder> MakeGsm610Encoder() { return std::make_unique<Gsm610Encoder>(); }

}  // namespace corvane::platform::acm

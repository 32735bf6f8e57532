// G.722 at 64 kbit/s (spandsp's coder): 16 kHz samples, a byte for every
// two of them. Its RTP clock runs at 8000 (RFC 3551), so a payload's
// bytes count its timestamp's ticks as G.711's do.
#include <algorithm>
#include <array>

#include "platform/sip/call_memory.h"
#include "platform/sip/voice_codec.h"

// Last: its macros would clash with the headers above.
#include <spandsp.h>

namespace corvane::platform::sip {

namespace {

constexpr int kBitRate = 64000;

class G722Codec final : public VoiceCodec, public InCallMemory {
 public:
  G722Codec() : encoder_(g722_encode_init(nullptr, kBitRate, 0)), decoder_(g722_decode_init(nullptr, kBitRate, 0)) {}
  ~G722Codec() override {
    if (encoder_) g722_encode_free(encoder_);
    if (decoder_) g722_decode_free(decoder_);
  }
  G722Codec(const G722Codec&) = delete;
  G722Codec& operator=(const G722Codec&) = delete;
  bool Ready() const { return encoder_ && decoder_; }

  unsigned SampleRate() const override { return 16000; }

  std::size_t Encode(const std::int16_t* samples, std::size_t count, std::uint8_t* out) override {
    return static_cast<std::size_t>(g722_encode(encoder_, out, samples, static_cast<int>(count)));
  }

  // The coder runs on silence too: an adaptive coding's packets of silence
  // never settle into one that could be sent again in their place.
  std::size_t EncodeSilence(std::size_t count, std::uint8_t* out) override {
    static constexpr std::array<std::int16_t, 320> kZeros{};
    std::size_t done = 0;
    for (std::size_t at = 0; at < count; at += kZeros.size()) {
      const int n = static_cast<int>(std::min(kZeros.size(), count - at));
      done += static_cast<std::size_t>(g722_encode(encoder_, out + done, kZeros.data(), n));
    }
    return done;
  }

  std::size_t SamplesIn(std::size_t size) const override { return 2 * size; }

  std::size_t Decode(const std::uint8_t* payload, std::size_t size, std::int16_t* out) override {
    return static_cast<std::size_t>(g722_decode(decoder_, out, payload, static_cast<int>(size)));
  }

 private:
  g722_encode_state_t* encoder_;
  g722_decode_state_t* decoder_;
};

}  // namespace

std::unique_ptr<VoiceCodec> MakeG722Codec() {
  auto c = std::make_unique<G722Codec>();
  if (!c->Ready()) return nullptr;
  return c;
}

}  // namespace corvane::platform::sip

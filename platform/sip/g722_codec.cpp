// G.722 at 64 kbit/s (spandsp's coder): 16 kHz samples, a byte for every
// two of them. Its RTP clock runs at 8000 (RFC 3551), so a payload's
// bytes count its timestamp's ticks as G.711's do.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/sip/voice_codec.h"

// Last: its macros would clash with the headers above.
#include <spandsp.h>

namespace corvane::platform::sip {

namespace {

constexpr int kBitRate = 64000;
// The largest packet silence is kept for (20 ms).
constexpr std::size_t kSilenceRoom = 160;

class G722Codec final : public VoiceCodec {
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
    silenceSettled_ = false;
    return static_cast<std::size_t>(g722_encode(encoder_, out, samples, static_cast<int>(count)));
  }

  // Quiet calls (most of a line's calls are not on its devices) would
  // run the coder for nothing: once a packet of silence codes as the one
  // before it did, the coder has settled and the packet is sent as it is.
  std::size_t EncodeSilence(std::size_t count, std::uint8_t* out) override {
    if (silenceSettled_ && count / 2 == silenceSize_) {
      std::memcpy(out, silence_.data(), silenceSize_);
      return silenceSize_;
    }
    static constexpr std::array<std::int16_t, 2 * kSilenceRoom> kZeros{};
    std::size_t done = 0;
    for (std::size_t at = 0; at < count; at += kZeros.size()) {
      const int n = static_cast<int>(std::min(kZeros.size(), count - at));
      done += static_cast<std::size_t>(g722_encode(encoder_, out + done, kZeros.data(), n));
    }
    if (done <= kSilenceRoom) {
      silenceSettled_ = done == silenceSize_ && std::memcmp(out, silence_.data(), done) == 0;
      std::memcpy(silence_.data(), out, done);
      silenceSize_ = done;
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
  std::array<std::uint8_t, kSilenceRoom> silence_{};
  std::size_t silenceSize_ = 0;
  bool silenceSettled_ = false;
};

}  // namespace

std::unique_ptr<VoiceCodec> MakeG722Codec() {
  auto c = std::make_unique<G722Codec>();
  if (!c->Ready()) return nullptr;
  return c;
}

}  // namespace corvane::platform::sip

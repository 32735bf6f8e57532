// G.711 mu-law and A-law: a byte a sample at 8 kHz, no state.
#include <algorithm>

#include "platform/acm/sample_codec.h"
#include "platform/sip/call_memory.h"
#include "platform/sip/voice_codec.h"

// Last: its macros would clash with the headers above.
#include <spandsp.h>

namespace corvane::platform::sip {

namespace {

// Encoding calls spandsp for each sample, while decoding looks each byte up in a table chosen once
// at construction.
class G711Codec final : public VoiceCodec, public InCallMemory {
 public:
  explicit G711Codec(bool aLaw)
      : aLaw_(aLaw),
        expand_(aLaw ? acm::ALawToLinearTable() : acm::MuLawToLinearTable()),
        silence_(aLaw ? linear_to_alaw(0) : linear_to_ulaw(0)) {}

  unsigned SampleRate() const override { return 8000; }

  // `out` needs room for `count` bytes. The law is tested once per call, outside the loops.
  std::size_t Encode(const std::int16_t* samples, std::size_t count, std::uint8_t* out) override {
    if (aLaw_)
      for (std::size_t i = 0; i < count; ++i) out[i] = linear_to_alaw(samples[i]);
    else
      for (std::size_t i = 0; i < count; ++i) out[i] = linear_to_ulaw(samples[i]);
    return count;
  }

  std::size_t EncodeSilence(std::size_t count, std::uint8_t* out) override {
    // With no coder state, silence is one repeated byte, worked out in the constructor: 0xFF in
    // mu-law, 0xD5 in A-law.
    std::fill(out, out + count, silence_);
    return count;
  }

  std::size_t SamplesIn(std::size_t size) const override { return size; }

  std::size_t Decode(const std::uint8_t* payload, std::size_t size, std::int16_t* out) override {
    // The payload byte is itself the index, so the table must cover 0 to 255; `out` needs room for
    // `size` samples.
    for (std::size_t i = 0; i < size; ++i) out[i] = expand_[payload[i]];
    return size;
  }

 private:
  bool aLaw_;
  // Borrowed from the acm tables, not freed here.
  const std::int16_t* expand_;
  std::uint8_t silence_;
};

}  // namespace

std::unique_ptr<VoiceCodec> MakeG711Codec(bool aLaw) { return std::make_unique<G711Codec>(aLaw); }

}  // namespace corvane::platform::sip

// A call's audio coding, both ways: one packet time of samples (16-bit, at
// the coding's own rate) to an RTP payload, and received payloads back to
// samples. A coder keeps the state of its coding (G.722 is adaptive), so a
// call has one of its own for each direction's stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/sip/codec_choice.h"

namespace corvane::platform::sip {

class VoiceCodec {
 public:
  // nullptr for kNone.
  static std::unique_ptr<VoiceCodec> For(AudioCodec codec);
  virtual ~VoiceCodec() = default;

  // 8000 for G.711, 16000 for G.722.
  virtual unsigned SampleRate() const = 0;
  // Encodes `count` samples (a whole packet time) into `out` and returns
  // the payload's size: a byte a sample for G.711, a byte two for G.722.
  virtual std::size_t Encode(const std::int16_t* samples, std::size_t count, std::uint8_t* out) = 0;
  // The same for `count` samples of silence.
  virtual std::size_t EncodeSilence(std::size_t count, std::uint8_t* out) = 0;
  // The samples a payload of `size` bytes holds, and its decoding into
  // `out` (room for that many); returns how many it wrote.
  virtual std::size_t SamplesIn(std::size_t size) const = 0;
  virtual std::size_t Decode(const std::uint8_t* payload, std::size_t size, std::int16_t* out) = 0;
};

std::unique_ptr<VoiceCodec> MakeG711Codec(bool aLaw);
std::unique_ptr<VoiceCodec> MakeG722Codec();

}  // namespace corvane::platform::sip

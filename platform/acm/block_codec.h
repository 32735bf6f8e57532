// Codecs of the block codings: each turns whole blocks of the layout
// (blockAlign bytes) into framesPerBlock interleaved 16-bit frames, or back.
// A codec keeps whatever state its coding carries from block to block.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/acm/sample_layout.h"

namespace corvane::platform::acm {

class BlockDecoder {
 public:
  virtual ~BlockDecoder() = default;
  // Decodes `blocks` consecutive blocks into blocks * framesPerBlock frames.
  // Any bytes decode to something; nothing outside the areas is touched.
  virtual void Decode(const std::uint8_t* src, std::uint32_t blocks, std::int16_t* out) = 0;
  // Whether a part block at the end of the stream holds frames of its own
  // (codings whose codes run on through the bytes).
  virtual bool DecodesParts() const { return false; }
  // Decodes the `bytes` bytes, fewer than a block, that end the stream, as
  // far as they hold whole frames; returns the frames written (at most
  // framesPerBlock). Only called when DecodesParts().
  virtual std::uint32_t DecodePart(const std::uint8_t* /*src*/, std::uint32_t /*bytes*/, std::int16_t* /*out*/) {
    return 0;
  }
  // Forgets the state carried over from earlier blocks.
  virtual void Reset() {}
};

class BlockEncoder {
 public:
  virtual ~BlockEncoder() = default;
  // Encodes blocks * framesPerBlock frames into `blocks` blocks.
  virtual void Encode(const std::int16_t* frames, std::uint32_t blocks, std::uint8_t* dst) = 0;
  virtual void Reset() {}
};

// nullptr when the layout is not block-coded or has no such codec.
std::unique_ptr<BlockDecoder> MakeBlockDecoder(const SampleLayout& layout);
std::unique_ptr<BlockEncoder> MakeBlockEncoder(const SampleLayout& layout);
// Whether MakeBlockEncoder gives an encoder for the layout.
bool CanEncodeBlocks(const SampleLayout& layout);

// The codecs behind the factories, one per coding.
std::unique_ptr<BlockDecoder> MakeImaAdpcmDecoder(const SampleLayout& layout);
std::unique_ptr<BlockEncoder> MakeImaAdpcmEncoder(const SampleLayout& layout);
std::unique_ptr<BlockDecoder> MakeMsAdpcmDecoder(const SampleLayout& layout);
std::unique_ptr<BlockDecoder> MakeGsm610Decoder();
std::unique_ptr<BlockEncoder> MakeGsm610Encoder();
std::unique_ptr<BlockDecoder> MakeG722Decoder();
std::unique_ptr<BlockDecoder> MakeG726Decoder(const SampleLayout& layout);

}  // namespace corvane::platform::acm

// One conversion path between two sample layouts: decoding with channel
// mix-down, an optional rate change, and encoding. Work is done in 16-bit
// integers when the destination holds at most 16 bits, in floats otherwise.
// Block codings go through a block codec; an encoded destination collects
// frames until a block is full, and the end of the stream pads the last
// block with silence. A source whose record blocks are smaller than its
// codec's (G.726 in single bytes) is taken whole: what is short of a codec
// block is kept for the next call.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/acm/block_codec.h"
#include "platform/acm/rate_converter.h"
#include "platform/acm/sample_layout.h"

namespace corvane::platform::acm {

// Whether a converter exists from src to dst.
bool CanConvertLayouts(const SampleLayout& src, const SampleLayout& dst);

class Converter {
 public:
  struct Progress {
    std::uint32_t sourceUsed = 0;
    std::uint32_t destinationUsed = 0;
  };

  // nullptr when no converter exists for the pair.
  static std::unique_ptr<Converter> Create(const SampleLayout& src, const SampleLayout& dst);
  ~Converter();

  // Largest number of destination bytes the whole source blocks of
  // `sourceBytes` produce.
  std::uint64_t DestinationBytesFor(std::uint64_t sourceBytes) const;
  // Source bytes (whole blocks) whose output fits in `destinationBytes`.
  std::uint64_t SourceBytesFor(std::uint64_t destinationBytes) const;

  // Converts whole source blocks as far as their output fits in dst; with
  // `end`, also drains the rate converter, and with `lastPart` as well
  // decodes the part block that ends the source, for codings whose part
  // blocks hold frames.
  Progress Convert(const std::uint8_t* src, std::uint32_t srcLength, std::uint8_t* dst, std::uint32_t dstLength,
                   bool end, bool lastPart = false);
  void Reset();

  // Decodes `frames` frames of the source into working samples; the
  // functions behind it are chosen once, at creation.
  using DecodeFn = void (*)(const std::uint8_t* src, std::size_t frames, int sourceChannels, int workChannels,
                            std::uint8_t* out);
  using EncodeFn = void (*)(const std::uint8_t* work, std::size_t frames, int workChannels, int destChannels,
                            std::uint8_t* out);

 private:
  Converter(const SampleLayout& src, const SampleLayout& dst);
  // Decodes `blocks` whole blocks and then `partBytes` bytes of a part
  // block into working samples; the frames written.
  std::size_t DecodeSource(const std::uint8_t* src, std::uint32_t blocks, std::uint32_t partBytes, std::uint8_t* out);
  // Writes up to `room` frames of working samples to dst and the rest to
  // the pending output; returns the frames written to dst.
  std::uint32_t Emit(const std::uint8_t* work, std::size_t frames, std::uint8_t* dst, std::uint32_t room);
  std::uint32_t DeliverPending(std::uint8_t* dst, std::uint32_t roomFrames);
  // The block-coded destination's Emit: frames join the staged ones, whole
  // blocks are encoded to the pending output; with `end` a partial block
  // is padded and encoded too.
  std::uint32_t EmitBlocks(const std::uint8_t* work, std::size_t frames, std::uint8_t* dst, std::uint32_t room,
                           bool end);

  SampleLayout src_, dst_;
  int workChannels_;
  bool workFloat_;
  std::size_t workFrameBytes_;
  // Decoding writes straight into the destination: no rate change and the
  // destination's samples are the working samples.
  bool directToDestination_;
  DecodeFn decode_;
  EncodeFn encode_;
  std::unique_ptr<RateConverter> rate_;
  std::vector<std::uint8_t> decoded_;    // working samples before the rate change
  std::vector<std::uint8_t> resampled_;  // working samples after it
  std::unique_ptr<BlockDecoder> decoder_;  // block-coded source
  std::unique_ptr<BlockEncoder> encoder_;  // block-coded destination
  std::vector<std::int16_t> blockScratch_;  // decoded source blocks
  std::vector<std::uint8_t> kept_;          // source bytes short of a codec block, taken already
  std::vector<std::int16_t> staged_;        // destination frames not yet a whole block
  std::vector<std::uint8_t> pending_;    // encoded output not yet delivered
  std::size_t pendingStart_ = 0;
};

}  // namespace corvane::platform::acm

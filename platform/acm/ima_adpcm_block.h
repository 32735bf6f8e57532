// Decoding of IMA ADPCM blocks in the WAV layout: per channel a 4-byte
// header (first sample, 16-bit; step index; a reserved byte), then the codes
// in 4-byte words, each word holding 8 codes of one channel, low nibble
// first, the channels' words taking turns.
#pragma once

#include <cstdint>

namespace corvane::platform::acm {

// Decodes one block of blockAlign bytes into frames * channels interleaved
// 16-bit samples. A header's out-of-range step index is clamped, so any
// input decodes without reading or writing outside the given areas.
void DecodeImaAdpcmBlock(const std::uint8_t* block, std::uint32_t blockAlign, int channels,
                         std::uint32_t frames, std::int16_t* out);

}  // namespace corvane::platform::acm

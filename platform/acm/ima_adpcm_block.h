// IMA ADPCM in the WAV block layout: per channel a 4-byte header (first
// sample, 16-bit; step index; a reserved byte), then the codes in 4-byte
// words, each word holding 8 codes of one channel, low nibble first, the
// channels' words taking turns.
#pragma once

#include <algorithm>
#include <cstdint>

namespace corvane::platform::acm {

inline constexpr std::int16_t kImaStepSizes[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

inline constexpr int kImaIndexChange[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// One channel's predictor and step index, moved on by a code exactly as
// the decoder does (the encoder follows the same path to stay in step).
struct ImaChannel {
  int predictor = 0;
  int index = 0;

  std::int16_t Step(int code) {
    const int step = kImaStepSizes[index];
    int diff = step >> 3;
    if (code & 4) diff += step;
    if (code & 2) diff += step >> 1;
    if (code & 1) diff += step >> 2;
    predictor = std::clamp((code & 8) ? predictor - diff : predictor + diff, -32768, 32767);
    index = std::clamp(index + kImaIndexChange[code], 0, 88);
    return static_cast<std::int16_t>(predictor);
  }
};

// Decodes one block of blockAlign bytes into frames * channels interleaved
// 16-bit samples. A header's out-of-range step index is clamped, so any
// input decodes without reading or writing outside the given areas.
void DecodeImaAdpcmBlock(const std::uint8_t* block, std::uint32_t blockAlign, int channels,
                         std::uint32_t frames, std::int16_t* out);

}  // namespace corvane::platform::acm

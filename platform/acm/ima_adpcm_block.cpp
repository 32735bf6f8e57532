#include "platform/acm/ima_adpcm_block.h"

#include <algorithm>

namespace corvane::platform::acm {

namespace {

constexpr std::int16_t kStepSizes[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr int kIndexChange[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

struct ChannelState {
  int predictor;
  int index;

  std::int16_t Step(int code) {
    const int step = kStepSizes[index];
    int diff = step >> 3;
    if (code & 4) diff += step;
    if (code & 2) diff += step >> 1;
    if (code & 1) diff += step >> 2;
    predictor = std::clamp((code & 8) ? predictor - diff : predictor + diff, -32768, 32767);
    index = std::clamp(index + kIndexChange[code], 0, 88);
    return static_cast<std::int16_t>(predictor);
  }
};

}  // namespace

void DecodeImaAdpcmBlock(const std::uint8_t* block, std::uint32_t blockAlign, int channels,
                         std::uint32_t frames, std::int16_t* out) {
  const std::uint32_t ch = static_cast<std::uint32_t>(channels);
  const std::uint32_t header = 4 * ch;
  if (frames == 0 || blockAlign < header) return;
  ChannelState state[8];
  for (std::uint32_t c = 0; c < ch && c < 8; ++c) {
    const std::uint8_t* h = block + 4 * c;
    state[c].predictor = static_cast<std::int16_t>(h[0] | (h[1] << 8));
    state[c].index = std::clamp(static_cast<int>(h[2]), 0, 88);
    out[c] = static_cast<std::int16_t>(state[c].predictor);
  }
  // Codes follow in groups of 8 samples per channel.
  const std::uint8_t* codes = block + header;
  const std::uint32_t codeBytes = blockAlign - header;
  std::uint32_t frame = 1;
  for (std::uint32_t group = 0; frame < frames; ++group, frame += 8) {
    for (std::uint32_t c = 0; c < ch; ++c) {
      const std::uint32_t word = (group * ch + c) * 4;
      if (word + 4 > codeBytes) return;
      for (std::uint32_t k = 0; k < 8 && frame + k < frames; ++k) {
        const std::uint8_t byte = codes[word + k / 2];
        const int code = (k & 1) ? (byte >> 4) : (byte & 0x0F);
        out[(frame + k) * ch + c] = state[c].Step(code);
      }
    }
  }
}

}  // namespace corvane::platform::acm

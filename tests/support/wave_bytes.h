// Reading test results made of wave bytes: a file's "data" chunk found by
// walking its chunks, 16-bit samples, and the SNR of one signal against
// another.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace corvane::testing {

inline std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The "data" chunk of a wave file's bytes (empty when there is none).
inline std::vector<std::uint8_t> DataChunk(const std::vector<std::uint8_t>& bytes) {
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t size = static_cast<std::uint32_t>(bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 |
                                                          static_cast<std::uint32_t>(bytes[at + 7]) << 24);
    if (std::memcmp(bytes.data() + at, "data", 4) == 0)
      return {bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
              bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes.size(), at + 8 + std::size_t{size}))};
    at += 8 + std::size_t{size} + (size & 1);
  }
  return {};
}

// Little-endian 16-bit samples.
inline std::vector<std::int16_t> Samples16(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::int16_t> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return out;
}

// Signal-to-noise ratio of `got` against `want` over what both hold, from
// sample `skip` on, in dB.
inline double SnrDb(const std::vector<std::int16_t>& want, const std::vector<std::int16_t>& got,
                    std::size_t skip = 0) {
  double signal = 0, noise = 0;
  for (std::size_t i = skip; i < want.size() && i < got.size(); ++i) {
    signal += static_cast<double>(want[i]) * want[i];
    const double e = static_cast<double>(got[i]) - want[i];
    noise += e * e;
  }
  return 10 * std::log10(signal / std::max(noise, 1e-9));
}

}  // namespace corvane::testing

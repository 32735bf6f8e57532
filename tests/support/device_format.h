// The format record of plain PCM as the wave device calls take it.
#pragma once

#include <cstdint>

#include "corvane/platform/wave_device.h"

namespace corvane::testing {

inline platform::WAVEFORMATEX DevicePcmFormat(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels) {
  platform::WAVEFORMATEX f{};
  f.wFormatTag = platform::WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

}  // namespace corvane::testing

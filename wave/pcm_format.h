// A PCM format record built from its plain parts.
#pragma once

#include <cstdint>

#include "corvane/cwave_types.h"

namespace corvane {

// PCM with the given rate, sample size and channels: the block size is
// bits / 8 x channels rounded half to even (12-bit mono gives 2, 4-bit mono
// 0), the byte rate block size x rate; cbSize and the extra bytes zero.
// A block size beyond 16 bits or a byte rate beyond 32 bits is a fault.
WaveFormat PcmWaveFormat(std::int32_t nSamplesPerSec, std::int16_t wBitsPerSample, std::int16_t nChannels);

}  // namespace corvane

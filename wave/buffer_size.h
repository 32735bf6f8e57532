// The playback buffer size chosen for a format when the caller leaves it
// to the control.
#pragma once

#include <cstdint>

#include "corvane/cwave_types.h"

namespace corvane {

// A tenth of a second of the format (samples per second x block size x
// channels, so stereo counts twice), rounded half to even and then down to
// whole blocks. Overflow and a zero block size are faults.
std::int32_t PlayBufferSize(const WaveFormat& format);

}  // namespace corvane

// The meter value of a converted block.
#pragma once

#include <cstdint>

#include "corvane/platform/wave_device.h"

namespace corvane {

// The magnitude of the block's second 16-bit sample divided by 256, rounded
// down: 0 to 128 (-32768 gives 128). A block without a second sample
// reads as silence, 0.
std::int16_t MeterValue(const platform::WAVEHDR& converted);

}  // namespace corvane

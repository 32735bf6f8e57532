/*
 * Derives a whole-block playback buffer length from a format.
 */
#include "wave/buffer_size.h"

#include "corvane/arith.h"

namespace corvane {

std::int32_t PlayBufferSize(const WaveFormat& format) {
  const std::int32_t p = arith::Mul(arith::Mul(format.nSamplesPerSec, format.nBlockAlign), format.nChannels);
  const std::int32_t s = arith::RoundToInt32(p * 0.1);
  // 11025 Hz 16-bit mono: 22050, then 2205, less 1, gives 2204.
  return s - arith::Mod(s, format.nBlockAlign);
}

}  // namespace corvane

/*
 * Fills a PCM format record from plain numbers, deriving the block size first because the byte
 * rate is computed from it.
 */
#include "wave/pcm_format.h"

#include "corvane/arith.h"

namespace corvane {

WaveFormat PcmWaveFormat(std::int32_t nSamplesPerSec, std::int16_t wBitsPerSample, std::int16_t nChannels) {
  WaveFormat format;
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = nChannels;
  format.nSamplesPerSec = nSamplesPerSec;
  format.wBitsPerSample = wBitsPerSample;
  // Dividing by 8.0 keeps the fraction: 12-bit stereo gives 3, where integer division would give
  // 2.
  format.nBlockAlign = arith::RoundToInt16(wBitsPerSample / 8.0 * nChannels);
  format.nAvgBytesPerSec = arith::Mul(format.nBlockAlign, nSamplesPerSec);
  return format;
}

}  // namespace corvane

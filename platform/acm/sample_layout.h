// The sample layout of a wave format record, as the converters see it: how
// each sample is coded, how many channels, the rate, and how many frames one
// block of the format holds.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "corvane/platform/mmsystem.h"

namespace corvane::platform::acm {

enum class SampleCoding {
  kUnsigned8,   // PCM, 8-bit unsigned, 128 is silence
  kSigned16,    // PCM, little-endian
  kSigned24,    // PCM, little-endian, packed in 3 bytes
  kSigned32,    // PCM, little-endian
  kFloat32,     // IEEE float, little-endian, full scale is +-1.0
  kMuLaw,       // G.711 mu-law
  kALaw,        // G.711 A-law
  kFloat64,     // IEEE float, 64-bit, little-endian, full scale is +-1.0
  kImaAdpcm,    // IMA ADPCM in the WAV block layout (4-bit codes)
  kMsAdpcm,     // Microsoft ADPCM in the WAV block layout (4-bit codes)
  kGsm610,      // GSM 06.10 full rate in the WAV49 layout: 2 frames in 65 bytes
  kG722,        // G.722 at 64 kbit/s, 16 kHz, one byte per 2 samples
  kG726,        // G.726 at 16 to 40 kbit/s, 8 kHz, codes packed in a bit stream
};

struct SampleLayout {
  SampleCoding coding = SampleCoding::kSigned16;
  int channels = 0;
  std::uint32_t rate = 0;
  std::uint32_t blockAlign = 0;      // bytes per block
  std::uint32_t framesPerBlock = 0;  // sample frames per block
  // The record's own block when it is smaller than the codec's: G.726 in
  // single bytes, whose codes run on from byte to byte. The stream takes
  // any number of such blocks and keeps what is short of a codec block.
  // Otherwise equal to blockAlign.
  std::uint32_t recordBlockAlign = 0;
  int codeBits = 0;                  // G.726: bits per code (2 to 5)
  bool codesFromHighBit = false;     // G.726: each byte's first code in its high bits
  // Microsoft ADPCM: the predictor coefficient pairs the record lists.
  std::vector<std::pair<std::int16_t, std::int16_t>> coefficients;

  // Coded in blocks of several frames (by a block codec), not sample by
  // sample.
  bool IsBlockCoded() const {
    return coding == SampleCoding::kImaAdpcm || coding == SampleCoding::kMsAdpcm ||
           coding == SampleCoding::kGsm610 || coding == SampleCoding::kG722 || coding == SampleCoding::kG726;
  }
  // Whether samples of this layout carry no more than 16 bits.
  bool AtMost16Bits() const {
    return coding != SampleCoding::kSigned24 && coding != SampleCoding::kSigned32 &&
           coding != SampleCoding::kFloat32 && coding != SampleCoding::kFloat64;
  }
};

inline constexpr int kMaxChannels = 8;
inline constexpr std::uint32_t kMinRate = 1000;
inline constexpr std::uint32_t kMaxRate = 384000;

// Reads a format record (with the extra bytes its tag needs) into a layout;
// nothing when the record is inconsistent or of a coding we do not know.
std::optional<SampleLayout> ReadSampleLayout(const WAVEFORMATEX& format);

}  // namespace corvane::platform::acm

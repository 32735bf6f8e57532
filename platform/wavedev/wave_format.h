// Checks and helpers for the format records the wave devices are opened with.
#pragma once

#include <cstdint>
#include <vector>

#include "corvane/platform/mmsystem.h"

namespace corvane::platform::wavedev {

// Whether the record describes a usable stream: channels, rate, block size
// and byte rate all non-zero, and for PCM consistent with each other.
bool IsUsableFormat(const WAVEFORMATEX& format);

// The same tag, channels, rate, sample size and block size.
bool SameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b);

WAVEFORMATEX MakePcmFormat(std::uint32_t samplesPerSec, std::uint16_t bitsPerSample, std::uint16_t channels);

// Whether this is integer PCM of 8 or 16 bits, mono or stereo, at a rate
// from 8 kHz to 48 kHz: what the embedded default devices take natively.
bool IsPlainPcm(const WAVEFORMATEX& format);

// The standard-format mask of a device taking plain PCM of up to `channels`
// channels.
std::uint32_t StandardFormatMask(std::uint16_t channels);

// A copy of a caller's format record: the 18-byte header, and the extra
// bytes after it for the tags that have any (ADPCM, IMA ADPCM, extensible).
// PCM, float and G.711 records are copied without extras, whatever their
// cbSize says, which is then stored as 0.
class FormatRecord {
 public:
  FormatRecord() = default;
  explicit FormatRecord(const WAVEFORMATEX& format);
  const WAVEFORMATEX& header() const { return *reinterpret_cast<const WAVEFORMATEX*>(bytes_.data()); }
  const WAVEFORMATEX* get() const { return reinterpret_cast<const WAVEFORMATEX*>(bytes_.data()); }

 private:
  std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(sizeof(WAVEFORMATEX));
};

}  // namespace corvane::platform::wavedev

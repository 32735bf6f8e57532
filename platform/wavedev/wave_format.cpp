/*
 * Decides which format records the wave devices accept, builds plain PCM ones and keeps private
 * copies of a caller's record. A WAVEFORMATEX may be followed in memory by cbSize more bytes, so
 * FormatRecord is the one place that copies past the struct, while the checks read only its fixed
 * fields. IsPlainPcm builds on IsUsableFormat, so a record that contradicts itself is not taken as
 * plain PCM.
 */
#include "platform/wavedev/wave_format.h"

#include <cstring>

#include "corvane/platform/wave_device.h"

namespace corvane::platform::wavedev {

namespace {
bool HasExtraBytes(std::uint16_t tag) {
  return tag != WAVE_FORMAT_PCM && tag != WAVE_FORMAT_IEEE_FLOAT && tag != WAVE_FORMAT_ALAW &&
         tag != WAVE_FORMAT_MULAW;
}
}  // namespace

FormatRecord::FormatRecord(const WAVEFORMATEX& format) {
  // cbSize is believed only for tags that carry extra bytes, since a PCM caller may leave it
  // unset. Where it is believed, that many bytes must really follow the header, because the copy
  // below reads them.
  const std::size_t extra = HasExtraBytes(format.wFormatTag) ? format.cbSize : 0;
  // The header and the cbSize bytes that follow it in memory, copied in one
  // go (a resize followed by a copy trips a false bounds warning at -O2).
  const auto* src = reinterpret_cast<const unsigned char*>(&format);
  bytes_.assign(src, src + sizeof(WAVEFORMATEX) + extra);
  if (extra == 0) reinterpret_cast<WAVEFORMATEX*>(bytes_.data())->cbSize = 0;
}

bool IsUsableFormat(const WAVEFORMATEX& f) {
  if (f.nChannels == 0 || f.nSamplesPerSec == 0 || f.nBlockAlign == 0 || f.nAvgBytesPerSec == 0) return false;
  if (f.wFormatTag == WAVE_FORMAT_PCM || f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    if (f.wBitsPerSample == 0 || f.wBitsPerSample % 8 != 0) return false;
    // Worked in 64 bits so the byte rate below cannot wrap: 16-bit stereo at 44100 Hz gives a
    // block of 4 and 4 * 44100 = 176400.
    const std::uint64_t block = std::uint64_t{f.nChannels} * (f.wBitsPerSample / 8);
    if (block != f.nBlockAlign) return false;
    if (block * f.nSamplesPerSec != f.nAvgBytesPerSec) return false;
  }
  return true;
}

bool SameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
  return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
         a.wBitsPerSample == b.wBitsPerSample && a.nBlockAlign == b.nBlockAlign;
}

WAVEFORMATEX MakePcmFormat(std::uint32_t samplesPerSec, std::uint16_t bitsPerSample, std::uint16_t channels) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = samplesPerSec;
  f.wBitsPerSample = bitsPerSample;
  f.nBlockAlign = static_cast<std::uint16_t>(channels * (bitsPerSample / 8));
  f.nAvgBytesPerSec = f.nBlockAlign * samplesPerSec;
  f.cbSize = 0;
  return f;
}

bool IsPlainPcm(const WAVEFORMATEX& f) {
  return f.wFormatTag == WAVE_FORMAT_PCM && IsUsableFormat(f) && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
         (f.nChannels == 1 || f.nChannels == 2) && f.nSamplesPerSec >= 8000 && f.nSamplesPerSec <= 48000;
}

std::uint32_t StandardFormatMask(std::uint16_t channels) {
  // Mono bits of the three standard rates; stereo bits sit one above each.
  const std::uint32_t mono = WAVE_FORMAT_1M08 | WAVE_FORMAT_1M16 | WAVE_FORMAT_2M08 | WAVE_FORMAT_2M16 |
                             WAVE_FORMAT_4M08 | WAVE_FORMAT_4M16;
  return channels >= 2 ? mono | (mono << 1) : mono;
}

}  // namespace corvane::platform::wavedev

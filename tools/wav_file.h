// WAV files and format conversion for the host programs, done through the
// platform's own services: the multimedia file calls read and write the
// RIFF/WAVE chunks, the conversion streams change rate, width and channels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvane/platform/mmsystem.h"
#include "corvane/types.h"

namespace corvane::tools {

// Audio in a format, as a file holds it.
struct Audio {
  platform::WAVEFORMATEX format{};
  std::vector<std::uint8_t> bytes;

  double Seconds() const;
};

platform::WAVEFORMATEX PcmFormat(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels);
bool SameFormat(const platform::WAVEFORMATEX& a, const platform::WAVEFORMATEX& b);
// "8000 Hz 16-bit mono" and the like.
std::string DescribeFormat(const platform::WAVEFORMATEX& format);

// 16-bit samples as little-endian bytes, and back (16-bit PCM only).
Audio Pcm16(std::uint32_t rate, const std::vector<std::int16_t>& samples);
std::vector<std::int16_t> Samples16(const Audio& audio);

// Writes a PCM file: the format chunk and the "data" chunk. Returns 0, or
// the code of the file step that failed (an MMIOERR_ value, or -1 for a
// failed write).
ResultCode WriteWav(const std::string& path, const Audio& audio);

// Reads a file's format and data chunks; nullopt with a reason in `error`
// when the file is missing or not a well-formed WAV file.
std::optional<Audio> ReadWav(const std::string& path, std::string* error = nullptr);

// Converts `audio` to `to` through a conversion stream; nullopt with a
// reason when the stream cannot do it.
std::optional<Audio> Convert(const Audio& audio, const platform::WAVEFORMATEX& to, std::string* error = nullptr);

}  // namespace corvane::tools

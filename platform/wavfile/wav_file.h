// Whole WAV files read and written through the multimedia file calls, for
// the embedded devices' sources, test fixtures and tools. (The wave
// control walks its files chunk by chunk itself, as its steps require.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvane/platform/mmsystem.h"

namespace corvane::platform::wavfile {

// The smallest format chunk: plain PCM's record without cbSize.
inline constexpr std::size_t kPcmFormatChunkBytes = 16;

struct WavContents {
  // The format chunk's bytes as the file holds them.
  std::vector<std::uint8_t> format;
  // The data chunk's bytes, as far as the file holds them.
  std::vector<std::uint8_t> data;
};

// The first format chunk and the data chunk after it in a RIFF/WAVE file;
// nullopt for a file that cannot be opened, is not one, or has a format
// chunk shorter than the PCM record or running past the end of the file.
std::optional<WavContents> ReadWavFile(const std::string& path);

// Writes a RIFF/WAVE file: a format chunk (the whole record, cbSize
// giving the extra bytes that follow it) and a data chunk. 0, or the code of the call that failed
// (-1 for a short write).
std::int32_t WriteWavFile(const std::string& path, const WAVEFORMATEX& format, const std::uint8_t* data,
                          std::size_t size, const std::vector<std::uint8_t>& extra = {});
inline std::int32_t WriteWavFile(const std::string& path, const WAVEFORMATEX& format,
                                 const std::vector<std::uint8_t>& data, const std::vector<std::uint8_t>& extra = {}) {
  return WriteWavFile(path, format, data.data(), data.size(), extra);
}

}  // namespace corvane::platform::wavfile

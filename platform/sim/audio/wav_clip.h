// Reading a whole WAV file into memory for a simulated source.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/wavedev/wave_format.h"

namespace corvane::platform::wavedev {

struct WavClip {
  FormatRecord format;
  std::vector<std::uint8_t> data;
};

// The format and the data chunk of a RIFF/WAVE file (wav_file.h); nullopt
// for a file that cannot be read or is not one. A data chunk that claims
// more bytes than the file holds is cut to what is there.
std::optional<WavClip> LoadWavClip(const std::string& path);

}  // namespace corvane::platform::wavedev

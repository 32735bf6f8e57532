// The greeting the host program plays into an answered call: a short
// sequence of soft tones, made here and written as a RIFF/WAVE file through
// the platform's multimedia file service.
#pragma once

#include <cstdint>
#include <string>

#include "corvane/types.h"

namespace corvane::tools {

struct Greeting {
  std::int32_t sampleRate = 44100;  // samples per second, 16-bit mono PCM
};

// Length of the greeting in sample frames at `sampleRate`.
std::int32_t GreetingFrames(std::int32_t sampleRate);
// Length of the greeting in seconds.
double GreetingSeconds();

// Writes the greeting to `path` (8-bit text). Returns 0, or the code of the
// file step that failed (an MMIOERR_ value, or -1 for a failed write).
ResultCode WriteGreeting(const std::string& path, const Greeting& greeting = {});

}  // namespace corvane::tools

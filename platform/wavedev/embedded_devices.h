// The embedded wave devices: the default output and input, and the output
// and input carrying the audio of a simulated phone line.
#pragma once

#include <cstdint>
#include <memory>

#include "corvane/platform/sim_audio.h"
#include "corvane/platform/wave_backend.h"

namespace corvane::platform::wavedev {

std::shared_ptr<WaveOutBackend> MakeDefaultOutput();
std::shared_ptr<WaveInBackend> MakeDefaultInput(const sim::SimAudioSource& source);
std::shared_ptr<WaveOutBackend> MakeLineOutput(std::uint32_t line);
std::shared_ptr<WaveInBackend> MakeLineInput(std::uint32_t line);

}  // namespace corvane::platform::wavedev

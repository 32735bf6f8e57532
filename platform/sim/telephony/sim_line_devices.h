// The wave devices of a simulated line: an output whose audio reaches the
// far end and an input recording what the far end says, both in the
// line's own format (8 kHz 16-bit mono) and only while a call is connected.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/sim/telephony/sim_line_audio.h"
#include "platform/telephony/provider.h"

namespace corvane::platform::simline {

std::shared_ptr<WaveOutBackend> MakeLineOutput(std::uint32_t line, std::shared_ptr<LineAudio> audio);
std::shared_ptr<WaveInBackend> MakeLineInput(std::uint32_t line, std::shared_ptr<LineAudio> audio);

}  // namespace corvane::platform::simline

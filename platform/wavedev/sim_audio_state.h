// What the embedded devices share with the test or host that configures
// them: the configuration, the default output's captures and each line's
// far end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "corvane/platform/sim_audio.h"

namespace corvane::platform::wavedev {

sim::SimAudioConfig SimConfig();

// A new capture for one open of the default output; nullptr when the
// configuration keeps none.
std::shared_ptr<sim::CapturedAudio> StartDefaultOutputCapture(const WAVEFORMATEX& format);
void AppendToCapture(sim::CapturedAudio& capture, const std::uint8_t* bytes, std::size_t count);

// The far end of a line: what it says, and a count that changes whenever
// what it says starts again (a new connection, a new source).
struct FarEndVoice {
  sim::SimAudioSource source;
  std::uint64_t generation = 0;
};
FarEndVoice FarEndVoiceOf(std::uint32_t line);
void RestartFarEndVoice(std::uint32_t line);
void AppendFarEndReceived(std::uint32_t line, const std::uint8_t* bytes, std::size_t count);

}  // namespace corvane::platform::wavedev

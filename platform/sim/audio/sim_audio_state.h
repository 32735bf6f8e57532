// What the embedded default devices share with the test or host that
// configures them: the configuration and the default output's captures.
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

}  // namespace corvane::platform::wavedev

// The sound devices of an ALSA configuration, ready for the wave device
// table.
#pragma once

#include <memory>
#include <vector>

#include "corvane/platform/wave_backend.h"
#include "platform/alsa/alsa_config.h"
#include "platform/alsa/device_hints.h"

namespace corvane::platform::alsa {

struct SoundDevices {
  std::vector<std::shared_ptr<WaveOutBackend>> outputs;
  std::vector<std::shared_ptr<WaveInBackend>> inputs;
};

// Probes each named device in each of its directions; one that does not
// open, or takes none of the layouts a client can ask for, is left out.
// The devices are marked as preferred by the mapper.
SoundDevices FindSoundDevices(const AlsaConfig& config, const std::vector<DeviceHint>& hints);

// The machine's devices, when the table is to list them (empty
// otherwise).
SoundDevices MachineSoundDevices();

}  // namespace corvane::platform::alsa

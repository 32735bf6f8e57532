// The table of wave devices: the backends of each direction by id, built
// from the registered device sources (wave_source.h) on first use and
// rebuilt when the sources change or the platform is reset.
#pragma once

#include <cstdint>
#include <memory>

#include "corvane/platform/wave_backend.h"

namespace corvane::platform::wavedev {

std::uint32_t OutputDeviceCount();
std::uint32_t InputDeviceCount();
// nullptr for an id past the last device.
std::shared_ptr<WaveOutBackend> OutputDevice(std::uint32_t id);
std::shared_ptr<WaveInBackend> InputDevice(std::uint32_t id);

// Builds the table now if it is not built yet.
void EnsureDeviceTable();

}  // namespace corvane::platform::wavedev

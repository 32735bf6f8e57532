// The table of wave devices: the backends of each direction by id. The
// embedded devices are installed on first use and again after a reset or a
// new simulated-audio configuration.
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

// Drops every device and installs the embedded ones for the current
// configuration.
void RebuildDeviceTable();

}  // namespace corvane::platform::wavedev

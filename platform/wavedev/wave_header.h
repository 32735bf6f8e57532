// The header rules shared by output and input devices: prepare, unprepare
// and the checks before a header is queued.
#pragma once

#include <cstdint>

#include "corvane/platform/wave_device.h"

namespace corvane::platform::wavedev {

MMRESULT PrepareHeader(WAVEHDR* header, std::uint32_t size);
MMRESULT UnprepareHeader(WAVEHDR* header, std::uint32_t size);
// Whether the header may be queued: prepared and not already queued.
MMRESULT CheckQueueable(const WAVEHDR* header, std::uint32_t size);

}  // namespace corvane::platform::wavedev

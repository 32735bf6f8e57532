// The wave devices of the installed provider's lines, as one device source
// of the wave device table (rank kLineDevices): the service hands it each
// line's media pair when a provider is installed or its lines change, and
// asks it which ids the pair got for lineGetID.
#pragma once

#include <optional>
#include <vector>

#include "platform/telephony/provider.h"

namespace corvane::platform::telephony {

// Replaces the lines' devices (index = line device id) and has the table
// rebuilt on its next use.
void SetLineMedia(std::vector<LineMedia> media);

// The ids the line's devices got in the table (built now if need be);
// nullopt when the line has no such device.
struct LineWaveIds {
  std::optional<DWORD> waveIn;
  std::optional<DWORD> waveOut;
};
LineWaveIds LineWaveDeviceIds(DWORD line);

}  // namespace corvane::platform::telephony

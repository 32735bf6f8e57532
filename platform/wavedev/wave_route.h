// The wave mapper's choice: which device a client's open reaches, and in
// which of the device's native formats, converting where the client's
// format is not one of them.
#pragma once

#include <cstdint>

#include "corvane/platform/mmsystem.h"

namespace corvane::platform::wavedev {

struct DeviceRoute {
  std::uint32_t deviceId = 0;
  WAVEFORMATEX native{};  // the format the device runs in
  bool converts = false;  // the client's format differs and a stream converts
};

// uDeviceID WAVE_MAPPER tries every device, first as the client's format
// stands, then converting. A device id with WAVE_MAPPED tries that device
// both ways; without it, only natively. MMSYSERR_BADDEVICEID for an id past
// the last device, MMSYSERR_NODRIVER for the mapper without devices,
// WAVERR_BADFORMAT when nothing takes the format.
MMRESULT FindOutputRoute(std::uint32_t uDeviceID, const WAVEFORMATEX* client, std::uint32_t flags, DeviceRoute& out);
MMRESULT FindInputRoute(std::uint32_t uDeviceID, const WAVEFORMATEX* client, std::uint32_t flags, DeviceRoute& out);

}  // namespace corvane::platform::wavedev

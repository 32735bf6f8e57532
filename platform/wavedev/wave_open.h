// The checks every device open makes before anything is opened: the
// arguments, the callback, the client's format and the device route.
#pragma once

#include <cstdint>

#include "corvane/platform/wave_device.h"
#include "platform/wavedev/notify_target.h"
#include "platform/wavedev/wave_format.h"
#include "platform/wavedev/wave_route.h"

namespace corvane::platform::wavedev {

struct OpenRequest {
  FormatRecord client;
  NotifyTarget notify;
  DeviceRoute route;
  bool query = false;  // WAVE_FORMAT_QUERY: answer, open nothing
};

enum class DeviceDirection { kOutput, kInput };

// Checks an open of either direction; *handle (when given) is set to 0
// for a real open.
MMRESULT CheckOpen(DeviceDirection direction, std::uint32_t* handle, std::uint32_t uDeviceID,
                   const WAVEFORMATEX* pwfx, std::uintptr_t dwCallback, std::uint32_t fdwOpen, OpenRequest& out);

}  // namespace corvane::platform::wavedev

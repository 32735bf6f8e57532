// The PCM devices ALSA's device hints name, with the directions each is
// meant for.
#pragma once

#include <string>
#include <vector>

namespace corvane::platform::alsa {

struct DeviceHint {
  std::string name;
  bool playback = true;
  bool capture = true;
};

// Every PCM hint of the machine's configuration, in ALSA's order, with
// "default" first (added when the hints leave it out, as they do on many
// machines; whether it opens is for the caller to find out). The "null"
// device, which discards everything and records silence, is not a sound
// device and is left out.
std::vector<DeviceHint> MachineDeviceHints();

}  // namespace corvane::platform::alsa

#include "platform/alsa/device_hints.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <alsa/asoundlib.h>

#include "platform/alsa/alsa_config.h"

namespace corvane::platform::alsa {

namespace {

std::string HintField(const void* hint, const char* field) {
  std::unique_ptr<char, decltype(&std::free)> value(snd_device_name_get_hint(hint, field), &std::free);
  return value ? std::string(value.get()) : std::string();
}

}  // namespace

std::vector<DeviceHint> MachineDeviceHints() {
  QuietAlsaErrors();
  std::vector<DeviceHint> hints{{"default", true, true}};
  void** list = nullptr;
  if (snd_device_name_hint(-1, "pcm", &list) < 0 || list == nullptr) return hints;
  for (void** h = list; *h != nullptr; ++h) {
    const std::string name = HintField(*h, "NAME");
    // The JACK plugin's PCM is left out: opening it to probe its formats
    // makes libjack print its failed handshake on stderr whenever no JACK
    // server runs. A JACK set-up is reached through "default".
    if (name.empty() || name == "null" || name == "default" || name == "jack") continue;
    // IOID is absent for a device of both directions.
    const std::string io = HintField(*h, "IOID");
    hints.push_back({name, io != "Input", io != "Output"});
  }
  snd_device_name_free_hint(list);
  return hints;
}

}  // namespace corvane::platform::alsa

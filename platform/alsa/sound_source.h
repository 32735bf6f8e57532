// Sound devices as a source of the wave device table: the machine's (the
// platform registers that source itself, at the sound-card rank), or those
// of a given ALSA configuration.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "corvane/platform/wave_source.h"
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

// The devices of one configuration, probed once, when the table is first
// built with the source; the ids they got at the last build.
class SoundDeviceSource final : public WaveDeviceSource {
 public:
  SoundDeviceSource(AlsaConfig config, std::vector<DeviceHint> hints);
  void AddDevices(WaveDeviceSink& sink) override;
  std::vector<std::uint32_t> outputIds() const;
  std::vector<std::uint32_t> inputIds() const;

 private:
  AlsaConfig config_;
  std::vector<DeviceHint> hints_;
  mutable std::mutex mutex_;
  bool probed_ = false;
  SoundDevices devices_;
  std::vector<std::uint32_t> outputIds_;
  std::vector<std::uint32_t> inputIds_;
};

}  // namespace corvane::platform::alsa

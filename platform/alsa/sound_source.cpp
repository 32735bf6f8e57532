/*
 * Turns ALSA device names into wave devices and feeds them to the wave device table. A source
 * registered at static initialisation probes the machine's hints again at each table build, while
 * SoundDeviceSource probes its own configuration once and adds the same objects at later builds.
 * Both go through FindSoundDevices, which keeps a direction of a device only when probing yields a
 * layout for it. An atomic flag switches the machine's source on and off, and GetSoundDeviceStatus
 * finds a device through the table to read its status.
 */
#include "platform/alsa/sound_source.h"

#include <atomic>

#include "corvane/platform/sound_devices.h"
#include "platform/alsa/sound_backend.h"
#include "platform/internal/reset_hook.h"
#include "platform/wavedev/device_table.h"

namespace corvane::platform {

namespace alsa {

namespace {

std::atomic<bool> g_useMachine{true};

// The machine's devices, asked again at each build of the table, so that a
// rebuild finds a device plugged in meanwhile.
class MachineSoundSource final : public WaveDeviceSource {
 public:
  void AddDevices(WaveDeviceSink& sink) override {
    if (!g_useMachine) return;
    SoundDevices found = FindSoundDevices(AlsaConfig(), MachineDeviceHints());
    for (auto& out : found.outputs) sink.AddOutput(out);
    for (auto& in : found.inputs) sink.AddInput(in);
  }
};

// The hook only clears the flag, so after a reset the machine's devices stay out of newly built
// tables until UseMachineSoundDevices(true).
const bool g_reset = RegisterResetHook([] { g_useMachine = false; });
const WaveSourceToken g_source = RegisterWaveDeviceSource(std::make_shared<MachineSoundSource>(), kSoundCards);

template <typename Backend>
std::shared_ptr<Backend> Probe(const AlsaConfig& config, const std::string& name, snd_pcm_stream_t stream) {
  ProbeResult probe = ProbeNativeLayouts(config, name, stream);
  if (probe.layouts.empty()) return nullptr;
  return std::make_shared<Backend>(config, name, std::move(probe.layouts), true);
}

}  // namespace

SoundDevices FindSoundDevices(const AlsaConfig& config, const std::vector<DeviceHint>& hints) {
  SoundDevices found;
  if (!config.valid()) return found;
  for (const DeviceHint& hint : hints) {
    // A hint with both directions gives two separate backends, each with its own status; a failed
    // probe in one direction leaves the other in place.
    if (hint.playback)
      if (auto out = Probe<SoundOutput>(config, hint.name, SND_PCM_STREAM_PLAYBACK)) found.outputs.push_back(out);
    if (hint.capture)
      if (auto in = Probe<SoundInput>(config, hint.name, SND_PCM_STREAM_CAPTURE)) found.inputs.push_back(in);
  }
  return found;
}

SoundDeviceSource::SoundDeviceSource(AlsaConfig config, std::vector<DeviceHint> hints)
    : config_(std::move(config)), hints_(std::move(hints)) {}

void SoundDeviceSource::AddDevices(WaveDeviceSink& sink) {
  std::lock_guard lock(mutex_);
  // The flag is set even when nothing was found, so later builds do not probe again. Keeping the
  // objects also keeps each device's status across rebuilds.
  if (!probed_) {
    devices_ = FindSoundDevices(config_, hints_);
    probed_ = true;
  }
  outputIds_.clear();
  inputIds_.clear();
  for (auto& out : devices_.outputs) outputIds_.push_back(sink.AddOutput(out));
  for (auto& in : devices_.inputs) inputIds_.push_back(sink.AddInput(in));
}

std::vector<std::uint32_t> SoundDeviceSource::outputIds() const {
  std::lock_guard lock(mutex_);
  return outputIds_;
}

std::vector<std::uint32_t> SoundDeviceSource::inputIds() const {
  std::lock_guard lock(mutex_);
  return inputIds_;
}

}  // namespace alsa

void UseMachineSoundDevices(bool on) {
  // The exchange stores the flag before the rebuild, which reads it in AddDevices, and skips the
  // rebuild when the value does not change.
  if (alsa::g_useMachine.exchange(on) != on) RebuildWaveDevices();
}

bool UsingMachineSoundDevices() { return alsa::g_useMachine; }

MMRESULT GetSoundDeviceStatus(bool output, std::uint32_t id, SoundDeviceStatus* status) {
  if (status == nullptr) return MMSYSERR_INVALPARAM;
  std::shared_ptr<WaveDeviceBackend> device;
  if (output)
    device = wavedev::OutputDevice(id);
  else
    device = wavedev::InputDevice(id);
  if (!device) return MMSYSERR_BADDEVICEID;
  // A cast across to the other base class of SoundOutput or SoundInput; a device that is not a
  // SoundDevice gives null here and is answered as not supported.
  auto* sound = dynamic_cast<alsa::SoundDevice*>(device.get());
  if (sound == nullptr) return MMSYSERR_NOTSUPPORTED;
  const alsa::DeviceStatus::Snapshot s = sound->status().Get();
  status->recoveries = s.recoveries;
  status->lastError = s.lastError;
  status->failed = s.failed;
  return MMSYSERR_NOERROR;
}

}  // namespace corvane::platform

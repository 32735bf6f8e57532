#include "platform/wavedev/device_table.h"

#include <mutex>
#include <vector>

#include "corvane/platform/line_audio.h"
#include "corvane/platform/reset.h"
#include "platform/alsa/sound_source.h"
#include "platform/wavedev/embedded_devices.h"
#include "platform/wavedev/sim_audio_state.h"

namespace corvane::platform {

namespace wavedev {
namespace {

struct Table {
  bool built = false;
  std::vector<std::shared_ptr<WaveOutBackend>> outputs;
  std::vector<std::shared_ptr<WaveInBackend>> inputs;
  std::vector<std::uint64_t> lineListeners;
};

std::recursive_mutex g_mutex;
Table g_table;

void DropTable() {
  for (std::uint64_t token : g_table.lineListeners) RemoveLineAudioListener(token);
  g_table = {};
}

void BuildTable() {
  const sim::SimAudioConfig config = SimConfig();
  g_table.outputs.push_back(MakeDefaultOutput());
  g_table.inputs.push_back(MakeDefaultInput(config.defaultInput));
  for (std::uint32_t line = 0; line < config.lineCount; ++line) {
    g_table.outputs.push_back(MakeLineOutput(line));
    g_table.inputs.push_back(MakeLineInput(line));
    // The far end starts what it says again at each new connection.
    g_table.lineListeners.push_back(AddLineAudioListener(line, [line](bool connected) {
      if (connected) RestartFarEndVoice(line);
    }));
  }
  // The machine's sound devices come after the embedded ones.
  alsa::SoundDevices sound = alsa::MachineSoundDevices();
  g_table.outputs.insert(g_table.outputs.end(), sound.outputs.begin(), sound.outputs.end());
  g_table.inputs.insert(g_table.inputs.end(), sound.inputs.begin(), sound.inputs.end());
  g_table.built = true;
}

Table& BuiltTable() {
  if (!g_table.built) BuildTable();
  return g_table;
}

const bool g_registered = RegisterResetHook([] {
  std::lock_guard lock(g_mutex);
  DropTable();
});

}  // namespace

std::uint32_t OutputDeviceCount() {
  std::lock_guard lock(g_mutex);
  return static_cast<std::uint32_t>(BuiltTable().outputs.size());
}

std::uint32_t InputDeviceCount() {
  std::lock_guard lock(g_mutex);
  return static_cast<std::uint32_t>(BuiltTable().inputs.size());
}

std::shared_ptr<WaveOutBackend> OutputDevice(std::uint32_t id) {
  std::lock_guard lock(g_mutex);
  auto& outputs = BuiltTable().outputs;
  return id < outputs.size() ? outputs[id] : nullptr;
}

std::shared_ptr<WaveInBackend> InputDevice(std::uint32_t id) {
  std::lock_guard lock(g_mutex);
  auto& inputs = BuiltTable().inputs;
  return id < inputs.size() ? inputs[id] : nullptr;
}

void RebuildDeviceTable() {
  std::lock_guard lock(g_mutex);
  DropTable();
  BuildTable();
}

}  // namespace wavedev

std::uint32_t AddWaveOutDevice(std::shared_ptr<WaveOutBackend> device) {
  std::lock_guard lock(wavedev::g_mutex);
  auto& outputs = wavedev::BuiltTable().outputs;
  outputs.push_back(std::move(device));
  return static_cast<std::uint32_t>(outputs.size() - 1);
}

std::uint32_t AddWaveInDevice(std::shared_ptr<WaveInBackend> device) {
  std::lock_guard lock(wavedev::g_mutex);
  auto& inputs = wavedev::BuiltTable().inputs;
  inputs.push_back(std::move(device));
  return static_cast<std::uint32_t>(inputs.size() - 1);
}

}  // namespace corvane::platform

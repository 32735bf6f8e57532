/*
 * Holds the simulated audio configuration and the default output's captures under one mutex.
 * ConfigureSimAudio stores a configuration and has the devices rebuilt; an open of the output may
 * add a capture, which its render session fills and DefaultOutputCaptures copies out. The reset
 * hook clears both.
 */
#include "platform/sim/audio/sim_audio_state.h"

#include <mutex>
#include <vector>

#include "corvane/platform/wave_source.h"
#include "platform/internal/reset_hook.h"
#include "platform/wavedev/wave_format.h"

namespace corvane::platform {

namespace wavedev {
namespace {

// Also guards the bytes inside the captures, since a device may append while a test copies them.
std::mutex g_mutex;
sim::SimAudioConfig g_config;
std::vector<std::shared_ptr<sim::CapturedAudio>> g_captures;

const bool g_registered = RegisterResetHook([] {
  std::lock_guard lock(g_mutex);
  g_config = {};
  // A session still open shares ownership of its capture and can go on appending to it; the
  // capture just no longer shows in the list.
  g_captures.clear();
});

}  // namespace

sim::SimAudioConfig SimConfig() {
  std::lock_guard lock(g_mutex);
  return g_config;
}

std::shared_ptr<sim::CapturedAudio> StartDefaultOutputCapture(const WAVEFORMATEX& format) {
  std::lock_guard lock(g_mutex);
  if (!g_config.captureDefaultOutput) return nullptr;
  auto capture = std::make_shared<sim::CapturedAudio>();
  capture->format = format;
  g_captures.push_back(capture);
  return capture;
}

void AppendToCapture(sim::CapturedAudio& capture, const std::uint8_t* bytes, std::size_t count) {
  std::lock_guard lock(g_mutex);
  capture.bytes.insert(capture.bytes.end(), bytes, bytes + count);
}

}  // namespace wavedev

namespace sim {

void ConfigureSimAudio(const SimAudioConfig& config) {
  {
    std::lock_guard lock(wavedev::g_mutex);
    wavedev::g_config = config;
  }
  // Called with the mutex released: the default devices read SimConfig as they are made again, and
  // that locks the same non-recursive mutex.
  RebuildWaveDevices();
}

SimAudioConfig CurrentSimAudioConfig() { return wavedev::SimConfig(); }

std::vector<CapturedAudio> DefaultOutputCaptures() {
  std::lock_guard lock(wavedev::g_mutex);
  std::vector<CapturedAudio> out;
  for (const auto& c : wavedev::g_captures) out.push_back(*c);
  return out;
}

WAVEFORMATEX LineAudioFormat() { return wavedev::MakePcmFormat(8000, 16, 1); }

}  // namespace sim
}  // namespace corvane::platform

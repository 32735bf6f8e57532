/*
 * Holds the simulated audio's configuration, the default output's captures and the far end of each
 * line, all under one mutex. Device sessions append what they render and read voices, while the
 * host sets sources and takes copies of the results. A voice's generation count is how a change
 * made by the host reaches a recording session.
 */
#include "platform/wavedev/sim_audio_state.h"

#include <map>
#include <mutex>
#include <vector>

#include "corvane/platform/reset.h"
#include "platform/wavedev/device_table.h"
#include "platform/wavedev/wave_format.h"

namespace corvane::platform {

namespace wavedev {
namespace {

// Entries appear on first use through operator[], with generation 0 and nothing received.
struct FarEndState {
  FarEndVoice voice;
  std::vector<std::uint8_t> received;
};

std::mutex g_mutex;
sim::SimAudioConfig g_config;
std::vector<std::shared_ptr<sim::CapturedAudio>> g_captures;
std::map<std::uint32_t, FarEndState> g_farEnds;

const bool g_registered = RegisterResetHook([] {
  std::lock_guard lock(g_mutex);
  g_config = {};
  g_captures.clear();
  g_farEnds.clear();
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
  // The list and the session share the capture, so audio appended later shows up in
  // DefaultOutputCaptures.
  g_captures.push_back(capture);
  return capture;
}

void AppendToCapture(sim::CapturedAudio& capture, const std::uint8_t* bytes, std::size_t count) {
  // The caller holds the capture itself, but its bytes are still guarded by g_mutex, as
  // DefaultOutputCaptures may be copying them.
  std::lock_guard lock(g_mutex);
  capture.bytes.insert(capture.bytes.end(), bytes, bytes + count);
}

FarEndVoice FarEndVoiceOf(std::uint32_t line) {
  std::lock_guard lock(g_mutex);
  return g_farEnds[line].voice;
}

void RestartFarEndVoice(std::uint32_t line) {
  std::lock_guard lock(g_mutex);
  ++g_farEnds[line].voice.generation;
}

void AppendFarEndReceived(std::uint32_t line, const std::uint8_t* bytes, std::size_t count) {
  std::lock_guard lock(g_mutex);
  auto& received = g_farEnds[line].received;
  received.insert(received.end(), bytes, bytes + count);
}

}  // namespace wavedev

namespace sim {

void ConfigureSimAudio(const SimAudioConfig& config) {
  {
    // Released before the rebuild is asked for: g_mutex is not recursive, so reading the
    // configuration with it still held would block.
    std::lock_guard lock(wavedev::g_mutex);
    wavedev::g_config = config;
  }
  wavedev::RebuildDeviceTable();
}

SimAudioConfig CurrentSimAudioConfig() { return wavedev::SimConfig(); }

std::vector<CapturedAudio> DefaultOutputCaptures() {
  std::lock_guard lock(wavedev::g_mutex);
  std::vector<CapturedAudio> out;
  // Copies the audio, so the caller can examine it while sessions go on appending.
  for (const auto& c : wavedev::g_captures) out.push_back(*c);
  return out;
}

void SetFarEndAudioSource(std::uint32_t line, const SimAudioSource& source) {
  std::lock_guard lock(wavedev::g_mutex);
  auto& voice = wavedev::g_farEnds[line].voice;
  voice.source = source;
  // Counted even when the new source equals the old one, so setting it again restarts the voice.
  ++voice.generation;
}

std::vector<std::uint8_t> FarEndReceivedAudio(std::uint32_t line) {
  std::lock_guard lock(wavedev::g_mutex);
  return wavedev::g_farEnds[line].received;
}

std::size_t FarEndReceivedBytes(std::uint32_t line) {
  std::lock_guard lock(wavedev::g_mutex);
  // Uses find, so asking about an unused line adds no entry, and the size is had without copying
  // the audio.
  auto it = wavedev::g_farEnds.find(line);
  return it == wavedev::g_farEnds.end() ? 0 : it->second.received.size();
}

void ClearFarEndReceivedAudio(std::uint32_t line) {
  std::lock_guard lock(wavedev::g_mutex);
  wavedev::g_farEnds[line].received.clear();
}

// Two bytes a sample at 8000 samples a second, so 16000 bytes hold one second.
WAVEFORMATEX LineAudioFormat() { return wavedev::MakePcmFormat(8000, 16, 1); }

}  // namespace sim
}  // namespace corvane::platform

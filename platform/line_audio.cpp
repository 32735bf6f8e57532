/*
 * Keeps a connected flag per line device and tells listeners when it changes.
 * SetLineAudioConnected updates the flag, then calls the listeners of that line;
 * IsLineAudioConnected reads it. One mutex guards both maps and the token counter.
 */
#include "corvane/platform/line_audio.h"

#include <map>
#include <mutex>
#include <vector>

#include "corvane/platform/reset.h"

namespace corvane::platform {

namespace {
struct Listener {
  std::uint32_t line;
  LineAudioListener fn;
};
std::mutex g_mutex;
std::map<std::uint32_t, bool> g_connected;
std::map<std::uint64_t, Listener> g_listeners;
std::uint64_t g_nextToken = 1;

// The token counter is not restarted, so a token from before a reset cannot remove a later
// listener.
const bool g_registered = RegisterResetHook([] {
  std::lock_guard lock(g_mutex);
  g_connected.clear();
  g_listeners.clear();
});
}  // namespace

void SetLineAudioConnected(std::uint32_t lineDeviceId, bool connected) {
  std::vector<LineAudioListener> notify;
  {
    std::lock_guard lock(g_mutex);
    bool& state = g_connected[lineDeviceId];
    // A line not seen before starts as false, so a first call with false notifies nobody.
    if (state == connected) return;
    state = connected;
    for (auto& [token, l] : g_listeners)
      if (l.line == lineDeviceId) notify.push_back(l.fn);
  }
  // Copies are called after the mutex is released, so a listener may call these functions without
  // deadlock.
  for (auto& fn : notify) fn(connected);
}

bool IsLineAudioConnected(std::uint32_t lineDeviceId) {
  std::lock_guard lock(g_mutex);
  auto it = g_connected.find(lineDeviceId);
  return it != g_connected.end() && it->second;
}

std::uint64_t AddLineAudioListener(std::uint32_t lineDeviceId, LineAudioListener listener) {
  std::lock_guard lock(g_mutex);
  std::uint64_t token = g_nextToken++;
  g_listeners[token] = {lineDeviceId, std::move(listener)};
  return token;
}

void RemoveLineAudioListener(std::uint64_t token) {
  std::lock_guard lock(g_mutex);
  g_listeners.erase(token);
}

}  // namespace corvane::platform

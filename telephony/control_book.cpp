/*
 * Keeps a table from callback instance to control, each function holding the one mutex for its
 * whole body. Enter fills it, Leave empties it, and the two lookups search it in opposite
 * directions. The pointers are not owned.
 */
#include "telephony/control_book.h"

#include <mutex>
#include <unordered_map>

namespace corvane::ctapi_book {

namespace {
std::mutex g_mutex;
std::unordered_map<platform::CallbackInstance, cTapi*> g_controls;
// Starts at 1, since InstanceOf answers 0 for a control not in the table.
platform::CallbackInstance g_next = 1;
}  // namespace

platform::CallbackInstance Enter(cTapi* control) {
  std::lock_guard lock(g_mutex);
  platform::CallbackInstance instance = g_next++;
  g_controls[instance] = control;
  return instance;
}

void Leave(platform::CallbackInstance instance) {
  std::lock_guard lock(g_mutex);
  g_controls.erase(instance);
}

cTapi* Find(platform::CallbackInstance instance) {
  std::lock_guard lock(g_mutex);
  auto it = g_controls.find(instance);
  return it == g_controls.end() ? nullptr : it->second;
}

platform::CallbackInstance InstanceOf(const cTapi* control) {
  std::lock_guard lock(g_mutex);
  for (auto& [instance, c] : g_controls)
    if (c == control) return instance;
  return 0;
}

}  // namespace corvane::ctapi_book

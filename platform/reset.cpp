/*
 * Collects cleanup hooks from other files and runs them, newest first, to bring the platform back
 * to a known state.
 */
#include "corvane/testing/reset.h"

#include <mutex>
#include <vector>

#include "corvane/platform/clock.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/window.h"
#include "corvane/testing/faults.h"
#include "platform/internal/reset_hook.h"

namespace corvane::platform {

namespace {
// Built on first use, so hooks can register from the initializers of globals in other files,
// whatever order those run in.
std::mutex& HooksMutex() {
  static std::mutex m;
  return m;
}
std::vector<std::function<void()>>& Hooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}
}  // namespace

bool RegisterResetHook(std::function<void()> hook) {
  std::lock_guard lock(HooksMutex());
  Hooks().push_back(std::move(hook));
  return true;
}

void ResetPlatform() {
  // Hooks run from a copy with the mutex released: one that registers another hook does not
  // deadlock, and the new one waits for the next reset.
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard lock(HooksMutex());
    hooks = Hooks();
  }
  faults::Reset();
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
  ResetWindows();
  ResetMessageQueues();
  faults::Reset();
  Clock::UseVirtualTime();
}

}  // namespace corvane::platform

// How a service takes part in a platform reset (corvane/testing/reset.h):
// it registers a hook that drops its sessions, devices, handles and
// configuration. Hooks run newest service first.
#pragma once

#include <functional>

namespace corvane::platform {

// Returns true so it can initialise a static at namespace scope.
bool RegisterResetHook(std::function<void()> hook);

}  // namespace corvane::platform

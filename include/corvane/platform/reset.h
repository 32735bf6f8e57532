// Returning the platform to its starting state between test cases. Each
// service registers a hook that drops its sessions, devices, handles and
// configuration; ResetPlatform runs them (newest service first), then
// clears windows, queues, armed faults and call counts, and puts the clock
// on virtual time at 0.
#pragma once

#include <functional>

namespace corvane::platform {

// Returns true so it can initialise a static at namespace scope.
bool RegisterResetHook(std::function<void()> hook);

void ResetPlatform();

}  // namespace corvane::platform

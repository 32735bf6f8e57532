// Returning the platform to its starting state between test cases (for
// tests; not installed). Each service registers a hook that drops its sessions, devices, handles and
// configuration; ResetPlatform runs them (newest service first), then
// clears windows, queues, armed faults and call counts, and puts the clock
// on virtual time at 0.
#pragma once

namespace corvane::platform {

void ResetPlatform();

}  // namespace corvane::platform

// The sweep: one run per size, each in a process of its own so that no run
// inherits another's memory or state.
#pragma once

#include "bench/capacity/options.h"

namespace corvane::bench {

// Runs N = 100, 1000, 2000, 5000 and prints a table of their closing lines.
// Returns 0 when every run finished, 1 otherwise.
int RunSweep(const char* self, const Options& options);

}  // namespace corvane::bench

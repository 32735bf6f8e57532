// What the benchmark reads about its own process: CPU time, resident
// memory, and the core it runs on.
#pragma once

#include <cstddef>

namespace corvane::bench {

// CPU time the whole process has used, in seconds.
double ProcessCpuSeconds();
// Resident set size in bytes.
std::size_t ResidentBytes();
// Pins the calling thread (the only one the library uses) to one core:
// `requested`, or the last core allowed when it is -1. Returns the core,
// or -1 when pinning failed.
int PinToOneCore(int requested);
// Cores this machine has online.
int OnlineCores();

// The process's descriptor limit: its soft limit raised to the hard limit.
// Returns the soft limit in force afterwards (0 when it cannot be read).
long RaiseDescriptorLimit();
// Descriptors the process has open now.
int OpenDescriptors();

}  // namespace corvane::bench

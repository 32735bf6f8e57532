/*
 * Prints lines stamped with the seconds since StartLog, and keeps one flag saying whether a
 * redrawn line is still open; Log clears it through EndPartialLine before printing.
 */
#include "tools/answering_machine/log.h"

#include <chrono>
#include <cstdio>

#include "corvane/platform/clock.h"

namespace corvane::tools::am {

namespace {
platform::TimePoint g_start{};
bool g_partial = false;
}  // namespace

void PartialLineDrawn() { g_partial = true; }

void EndPartialLine() {
  if (g_partial) std::printf("\n");
  g_partial = false;
}

void StartLog() { g_start = platform::Clock::Now(); }

void Log(const std::string& line) {
  EndPartialLine();
  const double t = std::chrono::duration<double>(platform::Clock::Now() - g_start).count();
  std::printf("[%7.3f s] %s\n", t, line.c_str());
  std::fflush(stdout);
}

}  // namespace corvane::tools::am

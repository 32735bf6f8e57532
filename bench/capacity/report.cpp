/*
 * Prints a finished run's figures in the order of its phases, then lag, failures and memory, and
 * ends with the capacity line. Per-call values are divided by f.calls, so a run needs at least one
 * call, which ParseOptions ensures. The verdict comes from RunFailure, which main also uses for
 * the exit status, so the two agree.
 */
#include "bench/capacity/report.h"

namespace corvane::bench {

namespace {
double Ms(std::int64_t us) { return static_cast<double>(us) / 1000.0; }
}  // namespace

std::string CapacityLine(const RunFigures& f, double callSeconds) {
  char line[200];
  std::snprintf(line, sizeof line, "capacity: %d calls, %.0f us CPU per call-second, max lag %.0f ms, late %d", f.calls,
                f.cpuUsPerCallSecond, Ms(f.maxLagUs), f.lateCalls);
  // The reason is appended outside the fixed buffer, so its length is not cut. Three late calls in
  // a run that is otherwise fine end the line with "late 3, FAILED: 3 calls late, incomplete or
  // failed".
  const std::string failure = RunFailure(f, callSeconds);
  return failure.empty() ? std::string(line) + ", held" : std::string(line) + ", FAILED: " + failure;
}

void PrintRun(std::FILE* out, const Options& o, const RunFigures& f) {
  std::fprintf(out, "calls: %d on %d simulated lines; prompt %s; %s; %s arrivals; %.1f s calls; %s\n", f.calls, f.calls,
               o.prompt == PromptKind::k8k ? "8 kHz 16-bit mono" : "44.1 kHz 16-bit stereo through the mapper",
               o.record ? "recording the caller" : "no recording", o.burst ? "burst" : "spread", o.seconds,
               o.virtualTime ? "virtual time" : "real time");
  // Core 0 is a valid core; -1 means that pinning failed.
  if (f.core >= 0)
    std::fprintf(out, "pinned to core %d of %d online\n", f.core, f.onlineCores);
  else
    std::fprintf(out, "NOT pinned (%d cores online)\n", f.onlineCores);
  std::fprintf(out, "line open: %.3f s CPU (%.0f us per line)\n", f.openCpuSeconds, f.openCpuSeconds * 1e6 / f.calls);
  // In real time the calls answered first play while the others are set
  // up, and their audio counts in the set-up's CPU; on the virtual clock
  // set-up takes no time, so its CPU is the set-up's own.
  if (f.allConnected)
    std::fprintf(out, "set-up: all %d calls playing after %.3f s, %.3f s CPU (%.0f us per call%s)\n", f.calls,
                 f.setupWallSeconds, f.setupCpuSeconds, f.setupCpuSeconds * 1e6 / f.calls,
                 o.virtualTime ? "" : ", with the audio of the calls already playing");
  else
    std::fprintf(out, "set-up: NOT every call got its prompt started\n");
  // Without a window, Fill divides the whole run's CPU by calls times call length, and the core
  // share stays 0, so it is not printed.
  if (f.steadyWindow)
    std::fprintf(out, "steady state: %.0f us CPU per call-second, %.2f of the core (%.1f s window)\n",
                 f.cpuUsPerCallSecond, f.coreShare, f.steadyWindowSeconds);
  else
    std::fprintf(out, "steady state: no window with every call playing; %.0f us CPU per call-second over the run\n",
                 f.cpuUsPerCallSecond);
  std::fprintf(out, "teardown: %.3f s CPU (%.0f us per call)\n", f.teardownCpuSeconds,
               f.teardownCpuSeconds * 1e6 / f.calls);
  // A call whose prompt never reached the far end enters with the largest 64-bit value, so the
  // maximum then prints as a huge number. The median remains a real delay while fewer than half of
  // the calls are affected.
  std::fprintf(out, "prompt start: the far end first heard it %.1f ms after PlayStart at most, %.1f ms median\n",
               Ms(f.maxStartDelayUs), Ms(f.medianStartDelayUs));
  std::fprintf(out, "lag behind real time once started: max %.1f ms, median of the calls' largest %.1f ms\n",
               Ms(f.maxLagUs), Ms(f.medianMaxLagUs));
  // The counts overlap: a call with an incomplete prompt and a failed step is one late call but
  // appears in both other counts.
  std::fprintf(out,
               "late calls: %d (lag over 100 ms %s); prompts incomplete %d, recordings incomplete %d, calls with a "
               "failed step %d, unfinished %d\n",
               f.lateCalls, "or anything incomplete or failed", f.incompletePrompts, f.incompleteRecordings,
               f.failedCalls, f.unfinishedCalls);
  // Memory and descriptors are read when the steady window closes, so without a window there is
  // nothing to print.
  if (f.steadyWindow)
    std::fprintf(out,
                 "memory: %.1f KiB per call resident mid-call; growth across the window %.1f KiB per call; "
                 "%.2f file descriptors per call (limit %ld)\n",
                 f.memoryPerCallKiB, f.growthPerCallKiB, f.descriptorsPerCall, f.descriptorLimit);
  std::fprintf(out, "%s\n", CapacityLine(f, o.seconds).c_str());
  std::fflush(out);
}

}  // namespace corvane::bench

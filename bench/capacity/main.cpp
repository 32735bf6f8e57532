// bench_capacity: how many simulated calls one core carries in real time.
#include <cstdio>
#include <string>

#include "bench/capacity/call_run.h"
#include "bench/capacity/options.h"
#include "bench/capacity/report.h"
#include "bench/capacity/sweep.h"

// A run that could not be set up and a run that did not hold both exit with 1; only the first
// writes a message to stderr, while the second still prints its full report.
int main(int argc, char** argv) {
  using namespace corvane::bench;
  Options options;
  std::string error;
  switch (ParseOptions(argc, argv, options, error)) {
    case 1:
      std::fprintf(stderr, "bench_capacity: %s\n", error.c_str());
      PrintUsage(stderr);
      return 1;
    case 2:
      PrintUsage(stdout);
      return 0;
    default:
      break;
  }
  // The sweep gets /proc/self/exe, the link to the running binary, so it needs no path from argv.
  if (options.sweep) return RunSweep("/proc/self/exe", options);
  RunFigures figures;
  if (!RunCalls(options, figures, error)) {
    std::fprintf(stderr, "bench_capacity: %s\n", error.c_str());
    return 1;
  }
  PrintRun(stdout, options, figures);
  return RunFailure(figures, options.seconds).empty() ? 0 : 1;
}

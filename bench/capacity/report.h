// How a run's figures are printed.
#pragma once

#include <cstdio>
#include <string>

#include "bench/capacity/call_run.h"
#include "bench/capacity/options.h"

namespace corvane::bench {

void PrintRun(std::FILE* out, const Options& options, const RunFigures& figures);
// The run's closing line: "capacity: N calls, X us CPU per call-second,
// max lag Y ms, late Z, held" or, for a run that failed, ", FAILED: why".
std::string CapacityLine(const RunFigures& figures, double callSeconds);

}  // namespace corvane::bench

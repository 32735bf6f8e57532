// One run: N calls on N simulated lines, through set-up, steady state and
// teardown, with the figures of each phase.
#pragma once

#include <cstdint>
#include <string>

#include "bench/capacity/options.h"

namespace corvane::bench {

struct RunFigures {
  int calls = 0;
  int core = -1;
  int onlineCores = 0;
  double openCpuSeconds = 0;       // creating the controls and opening N lines
  double setupCpuSeconds = 0;      // first offer until every prompt is playing
  double setupWallSeconds = 0;
  bool allConnected = false;
  // Every call was up at one moment: the last one connected before the
  // first prompt ended.
  bool allUpAtOnce = false;
  // Steady state: CPU over every call's seconds in a window in which all
  // calls play; when there is no such window, over the whole run.
  bool steadyWindow = false;
  double steadyWindowSeconds = 0;
  double cpuUsPerCallSecond = 0;
  double coreShare = 0;            // CPU seconds per wall second in the window
  double teardownCpuSeconds = 0;   // first prompt played until every call is idle
  // How far the far end fell behind the prompt once it had started.
  std::int64_t maxLagUs = 0;
  std::int64_t medianMaxLagUs = 0;
  // PlayStart to the far end's first audio (max when a prompt never came).
  std::int64_t maxStartDelayUs = 0;
  std::int64_t medianStartDelayUs = 0;
  int lateCalls = 0;
  int incompletePrompts = 0;
  int incompleteRecordings = 0;
  int failedCalls = 0;
  int unfinishedCalls = 0;
  double memoryPerCallKiB = 0;     // resident, mid-call, over the resident size before set-up
  double growthPerCallKiB = 0;     // resident growth per call across the steady window
  long descriptorLimit = 0;        // after raising the soft limit to the hard one
  double descriptorsPerCall = 0;   // open mid-call, over those open before set-up
};

// Why a run does not count as held: empty when it held. A run fails when a
// call was late, failed or did not finish, when not every call was up at
// once, or when setting the calls up took longer than a call lasts.
std::string RunFailure(const RunFigures& figures, double callSeconds);

// Runs the calls; false with `error` when the run could not be set up.
bool RunCalls(const Options& options, RunFigures& figures, std::string& error);

}  // namespace corvane::bench

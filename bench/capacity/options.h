// The capacity benchmark's command line.
#pragma once

#include <string>
#include <vector>

namespace corvane::bench {

enum class PromptKind { k8k, k44k };

struct Options {
  int calls = 100;
  PromptKind prompt = PromptKind::k8k;
  bool record = true;
  bool sweep = false;
  // Length of each call: the prompt plays for this long, then the host
  // hangs up.
  double seconds = 10.0;
  // Arrivals: all calls offered at once, or spread evenly over a span.
  bool burst = true;
  double spreadSeconds = 1.0;
  // Playback buffer size handed to PlayStart; 0 lets the control size it
  // from the prompt's format.
  int playBuffer = 0;
  int recordBuffer = 8000;
  // The core the run is pinned to; -1 picks the last one allowed.
  int cpu = -1;
  bool virtualTime = false;
};

// 0: run; 1: bad command line (message in `error`); 2: help asked.
int ParseOptions(int argc, char** argv, Options& options, std::string& error);
void PrintUsage(std::FILE* out);

// The options as arguments again, without --sweep and --calls, for the
// runs a sweep starts.
std::vector<std::string> RunArguments(const Options& options);

const char* PromptName(PromptKind kind);

}  // namespace corvane::bench

/*
 * Turns the command line into Options in one pass from left to right, and turns Options back into
 * arguments for the runs of a sweep. Values pass through range-checking parsers that leave their
 * target alone on failure. What RunArguments writes must be text that ParseOptions accepts, so a
 * new option usually needs a place in both and in the usage text.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/capacity/options.h"

namespace corvane::bench {

namespace {

// The end pointer must reach the terminator, so "10s" is refused. Empty text needs its own test
// because strtod stops at the terminator there too. The range test is written as a negation so
// that "nan", which fails both comparisons, is refused.
bool ParseNumber(const std::string& text, double low, double high, double& out) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(v >= low && v <= high)) return false;
  out = v;
  return true;
}

// An overflowing number comes back from strtol as the largest or smallest long, which the range
// test refuses. The same test makes the cast to int lossless.
bool ParseWhole(const std::string& text, int low, int high, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < low || v > high) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

const char* PromptName(PromptKind kind) { return kind == PromptKind::k8k ? "8k" : "44k"; }

// The ranges and defaults are plain text here, so a change to them in ParseOptions or Options has
// to be repeated.
void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: bench_capacity [options]\n"
               "  N simulated calls on N simulated lines in one thread, pinned to one core: each call is\n"
               "  answered, plays a prompt and records the caller, then the host hangs up.\n"
               "  --calls N          concurrent calls (1 to 20000; default 100)\n"
               "  --prompt 8k|44k    8 kHz 16-bit mono, or 44.1 kHz 16-bit stereo through the mapper\n"
               "  --no-record        play only, record nothing\n"
               "  --sweep            run N = 100, 1000, 2000, 5000, each in its own process\n"
               "  --seconds S        length of each call (1 to 600; default 10)\n"
               "  --arrivals burst|spread  all calls offered at once (default), or spread evenly\n"
               "  --spread S         span of spread arrivals in seconds (default 1)\n"
               "  --play-buffer B    PlayStart's buffer size in bytes (0: sized from the format; default 0)\n"
               "  --record-buffer B  RecordStart's buffer size in bytes (default 8000)\n"
               "  --cpu K            the core to pin to (default: the last one allowed)\n"
               "  --virtual          run on the virtual clock (CPU cost only; lag is meaningless)\n"
               "  --help             this text\n");
}

int ParseOptions(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The first decisive argument wins: "--help --calls 0" returns 2, while "--calls 0 --help"
    // returns 1.
    if (arg == "--help" || arg == "-h") return 2;
    if (arg == "--no-record") {
      o.record = false;
      continue;
    }
    if (arg == "--sweep") {
      o.sweep = true;
      continue;
    }
    if (arg == "--virtual") {
      o.virtualTime = true;
      continue;
    }
    // Options without a value have to be handled above this point, since everything below takes
    // the next argument.
    if (i + 1 >= argc) {
      error = arg + " needs a value";
      return 1;
    }
    const std::string value = argv[++i];
    bool ok = true;
    if (arg == "--calls") {
      ok = ParseWhole(value, 1, 20000, o.calls);
    } else if (arg == "--prompt") {
      ok = value == "8k" || value == "44k";
      o.prompt = value == "44k" ? PromptKind::k44k : PromptKind::k8k;
    } else if (arg == "--seconds") {
      ok = ParseNumber(value, 1, 600, o.seconds);
    } else if (arg == "--arrivals") {
      ok = value == "burst" || value == "spread";
      o.burst = value == "burst";
    } else if (arg == "--spread") {
      ok = ParseNumber(value, 0, 60, o.spreadSeconds);
    } else if (arg == "--play-buffer") {
      ok = ParseWhole(value, 0, 1 << 20, o.playBuffer);
    } else if (arg == "--record-buffer") {
      // The least size, 2 bytes, is one sample of the 16-bit mono recording.
      ok = ParseWhole(value, 2, 1 << 20, o.recordBuffer);
    } else if (arg == "--cpu") {
      ok = ParseWhole(value, 0, 4095, o.cpu);
    } else {
      error = "unknown option " + arg;
      return 1;
    }
    if (!ok) {
      error = "bad value for " + arg + ": " + value;
      return 1;
    }
  }
  return 0;
}

// Seconds go out with six decimals, so 10 becomes "10.000000", which ParseNumber reads back as 10.
std::vector<std::string> RunArguments(const Options& o) {
  std::vector<std::string> args = {"--prompt", PromptName(o.prompt),         "--seconds",
                                   std::to_string(o.seconds), "--arrivals", o.burst ? "burst" : "spread",
                                   "--spread",  std::to_string(o.spreadSeconds), "--play-buffer",
                                   std::to_string(o.playBuffer), "--record-buffer", std::to_string(o.recordBuffer)};
  if (!o.record) args.push_back("--no-record");
  if (o.virtualTime) args.push_back("--virtual");
  // A core of -1 is left out because --cpu accepts nothing below 0; the started run then falls
  // back on its own default.
  if (o.cpu >= 0) {
    args.push_back("--cpu");
    args.push_back(std::to_string(o.cpu));
  }
  return args;
}

}  // namespace corvane::bench

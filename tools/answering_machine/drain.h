// Ending a machine without cutting its callers off. The first SIGTERM
// starts a drain: the lines stop taking calls (new INVITEs and OPTIONS get
// 503, so a balancer moves away at once) while the calls in progress go on,
// up to a deadline; then whatever still runs is ended with a BYE and its
// recording kept. A second SIGTERM, SIGINT (Ctrl-C) or the deadline ends it
// at once.
#pragma once

#include <chrono>
#include <csignal>

namespace corvane::tools::am {

// The signals seen so far.
struct StopSignals {
  int terms = 0;             // SIGTERM
  bool interrupted = false;  // SIGINT
};

// Catches SIGTERM and SIGINT for as long as it lives (one at a time in a
// process), then puts back the defaults.
class StopSignalWatch {
 public:
  StopSignalWatch();
  ~StopSignalWatch();
  StopSignalWatch(const StopSignalWatch&) = delete;
  StopSignalWatch& operator=(const StopSignalWatch&) = delete;
  StopSignals Seen() const;
  // Any signal seen: the loop's waits end on it.
  bool Any() const;
};

// What the host does next, from the signals and whether calls are in
// progress; pure, so the rules are tested without signals or lines.
class Drain {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Step {
    kServe,            // no signal: take calls
    kStopTakingCalls,  // the drain starts now (told once)
    kWait,             // draining: the calls in progress go on
    kEnd,              // end the calls left and stop
  };
  enum class Reason { kNone, kInterrupted, kCallsDone, kDeadline, kSecondTerm };

  explicit Drain(Clock::duration deadline) : deadline_(deadline) {}
  Step Next(const StopSignals& seen, bool callsInProgress, Clock::time_point now);
  bool draining() const { return started_; }
  // Why it ended (kNone until Next said kEnd).
  Reason reason() const { return reason_; }
  static const char* Describe(Reason reason);

 private:
  Step End(Reason why) {
    reason_ = why;
    return Step::kEnd;
  }
  Clock::duration deadline_;
  bool started_ = false;
  Clock::time_point startedAt_{};
  Reason reason_ = Reason::kNone;
};

}  // namespace corvane::tools::am

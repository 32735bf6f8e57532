/*
 * Turns SIGTERM and SIGINT into the steps of a shutdown. The handlers only set two variables,
 * which StopSignalWatch reads out as a snapshot; Drain is asked repeatedly, with that snapshot and
 * the time, what comes next.
 */
#include "tools/answering_machine/drain.h"

namespace corvane::tools::am {

namespace {

volatile std::sig_atomic_t terms = 0;
volatile std::sig_atomic_t interrupts = 0;

extern "C" void OnTerm(int) {
  // Capped so that the count cannot overflow; Next only tells none, one and more apart.
  if (terms < 1000) terms = terms + 1;
}
extern "C" void OnInterrupt(int) { interrupts = 1; }

}  // namespace

StopSignalWatch::StopSignalWatch() {
  // Cleared before the handlers go in, so a signal arriving during setup still counts.
  terms = 0;
  interrupts = 0;
  std::signal(SIGTERM, OnTerm);
  std::signal(SIGINT, OnInterrupt);
}

StopSignalWatch::~StopSignalWatch() {
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
}

StopSignals StopSignalWatch::Seen() const { return {static_cast<int>(terms), interrupts != 0}; }

bool StopSignalWatch::Any() const { return terms != 0 || interrupts != 0; }

Drain::Step Drain::Next(const StopSignals& seen, bool callsInProgress, Clock::time_point now) {
  // The first reason to end sticks, whatever later calls pass in.
  if (reason_ != Reason::kNone) return Step::kEnd;
  if (seen.interrupted) return End(Reason::kInterrupted);
  if (seen.terms == 0) return Step::kServe;
  if (!started_) {
    started_ = true;
    startedAt_ = now;
    if (seen.terms > 1) return End(Reason::kSecondTerm);
    // Told even with no call in progress: kCallsDone comes at the next call at the earliest.
    return Step::kStopTakingCalls;
  }
  if (seen.terms > 1) return End(Reason::kSecondTerm);
  if (!callsInProgress) return End(Reason::kCallsDone);
  if (now - startedAt_ >= deadline_) return End(Reason::kDeadline);
  return Step::kWait;
}

const char* Drain::Describe(Reason reason) {
  switch (reason) {
    case Reason::kInterrupted:
      return "interrupted";
    case Reason::kCallsDone:
      return "the calls in progress are over";
    case Reason::kDeadline:
      return "the drain deadline has passed";
    case Reason::kSecondTerm:
      return "a second SIGTERM";
    case Reason::kNone:
      break;
  }
  return "not ended";
}

}  // namespace corvane::tools::am

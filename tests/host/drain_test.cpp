// The drain's rules, step by step on a made-up clock: what the host does
// after each look at the signals and its calls.
#include "tools/answering_machine/drain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::tools::am {
namespace {

using namespace std::chrono_literals;
using Step = Drain::Step;
using Reason = Drain::Reason;

struct Look {
  std::chrono::milliseconds at;
  StopSignals seen;
  bool busy;
  Step expected;
};

struct DrainCase {
  std::string name;
  std::vector<Look> looks;
  Reason reason;
};

class DrainRules : public ::testing::TestWithParam<DrainCase> {};

TEST_P(DrainRules, StepsAndReason) {
  Drain drain(10s);
  const Drain::Clock::time_point start{};
  for (const Look& look : GetParam().looks) {
    EXPECT_EQ(drain.Next(look.seen, look.busy, start + look.at), look.expected) << "at " << look.at.count() << " ms";
  }
  EXPECT_EQ(drain.reason(), GetParam().reason);
}

const StopSignals kNone{0, false};
const StopSignals kTerm{1, false};
const StopSignals kTwoTerms{2, false};
const StopSignals kInt{0, true};

INSTANTIATE_TEST_SUITE_P(
    Drain, DrainRules,
    ::testing::Values(
        DrainCase{"ServesUntilASignal", {{0ms, kNone, true, Step::kServe}, {5000ms, kNone, false, Step::kServe}},
                  Reason::kNone},
        // The drain starts once, even with no call in progress; the next
        // look ends it.
        DrainCase{"IdleEndsAtTheNextLook",
                  {{0ms, kTerm, false, Step::kStopTakingCalls}, {200ms, kTerm, false, Step::kEnd}},
                  Reason::kCallsDone},
        DrainCase{"WaitsWhileCallsRunThenEnds",
                  {{1000ms, kTerm, true, Step::kStopTakingCalls},
                   {10999ms, kTerm, true, Step::kWait},
                   {11000ms, kTerm, false, Step::kEnd}},
                  Reason::kCallsDone},
        // The deadline counts from the first SIGTERM, not from the start.
        DrainCase{"DeadlineFromTheFirstTerm",
                  {{0ms, kNone, true, Step::kServe},
                   {3000ms, kTerm, true, Step::kStopTakingCalls},
                   {12999ms, kTerm, true, Step::kWait},
                   {13000ms, kTerm, true, Step::kEnd}},
                  Reason::kDeadline},
        DrainCase{"SecondTermEndsAtOnce",
                  {{0ms, kTerm, true, Step::kStopTakingCalls},
                   {100ms, kTwoTerms, true, Step::kEnd},
                   {200ms, kTerm, false, Step::kEnd}},
                  Reason::kSecondTerm},
        // Two SIGTERMs before the host looked: no drain at all.
        DrainCase{"TwoTermsBeforeTheFirstLook", {{0ms, kTwoTerms, true, Step::kEnd}}, Reason::kSecondTerm},
        DrainCase{"InterruptEndsAtOnce",
                  {{0ms, kTerm, true, Step::kStopTakingCalls}, {100ms, kInt, true, Step::kEnd}},
                  Reason::kInterrupted},
        DrainCase{"InterruptWithoutDrain", {{0ms, kInt, true, Step::kEnd}}, Reason::kInterrupted}),
    [](const ::testing::TestParamInfo<DrainCase>& info) { return info.param.name; });

}  // namespace
}  // namespace corvane::tools::am

// The line hangs up a SIP call and the host learns when the caller has been
// told: LineDrop completes on the answer to its BYE, and closing the line
// with the call still up sends the BYE and waits for that answer before it
// returns. sipp answers each BYE only after a pause, so a completion that
// came sooner would show.
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "corvane/platform/clock.h"
#include "corvane/platform/message_loop.h"
#include "tests/sip/sip_line_fixture.h"
#include "tests/sip/sipp_peer.h"

namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;
using corvane::testing::Log;
using corvane::testing::RunLoopUntil;
using corvane::testing::SippPeer;

// How long sipp holds back its answer to the BYE.
constexpr int kByeAnswerDelayMs = 600;

class SipHangup : public corvane::testing::SipLineTest {
 protected:
  SipHangup() { ringInterval = std::chrono::milliseconds(200); }

  SippPeer::Options CallerAnsweringByeLate() {
    SippPeer::Options o;
    o.scenario = "caller_answers_bye_late.xml";
    o.linePort = port;
    o.pauseMs = kByeAnswerDelayMs;
    return o;
  }
  SippPeer::Options CallerIgnoringBye() {
    SippPeer::Options o = CallerAnsweringByeLate();
    o.scenario = "caller_ignores_bye.xml";
    o.pauseMs = 6000;
    o.extra = {"-default_behaviors", "none"};
    return o;
  }
  void AnswerWhenOffered() {
    tapi->Events.IncomingCall = [this] { tapi->LineAnswer(); };
  }
  // Answers the call sipp places and runs the loop until it is up.
  void ConnectCallFrom(SippPeer& peer) {
    AnswerWhenOffered();
    bool connected = false;
    tapi->Events.Connected = [&] { connected = true; };
    ASSERT_TRUE(peer.Started());
    ASSERT_TRUE(RunLoopUntil([&] { return connected; }, 10s)) << peer.Output();
    tapi->Events.Connected = nullptr;
  }
  // How long the closer took, from the call up.
  double SecondsToClose(const std::function<void()>& close) {
    const pf::TimePoint before = pf::Clock::Now();
    close();
    EXPECT_EQ(tapi->IsLineOpen(), corvane::CtlFalse);
    return SecondsSince(before);
  }
  double SecondsSince(pf::TimePoint t) const { return std::chrono::duration<double>(pf::Clock::Now() - t).count(); }
};

TEST_F(SipHangup, LineDropCompletesWhenTheCallerHasAnsweredTheBye) {
  AnswerWhenOffered();
  pf::LONG drop = 0;
  pf::TimePoint droppedAt{};
  double completedAfter = -1;
  Log seen;  // completions and the end of the call, in order
  tapi->Events.Connected = [&] {
    droppedAt = pf::Clock::Now();
    drop = tapi->LineDrop();
  };
  tapi->Events.ProcNumber = [&](std::int32_t id, std::int32_t result) {
    seen.push_back("ProcNumber(" + std::to_string(result) + ")");
    if (id == drop) completedAfter = SecondsSince(droppedAt);
  };
  tapi->Events.Idle = [&] { seen.push_back("Idle"); };
  SippPeer peer(CallerAnsweringByeLate());
  ASSERT_TRUE(peer.Started());
  ASSERT_TRUE(RunLoopUntil([&] { return !peer.Running() && !seen.empty() && seen.back() == "Idle"; }, 12s))
      << peer.Output();
  EXPECT_EQ(peer.ExitStatus(), 0) << peer.Output();
  ASSERT_GT(drop, 0);
  // The answer's completion, then the drop's, then the call goes idle.
  EXPECT_EQ(seen, (Log{"ProcNumber(0)", "ProcNumber(0)", "Idle"}));
  EXPECT_GE(completedAfter, kByeAnswerDelayMs / 1000.0 - 0.05) << "the drop completed before the BYE was answered";
}

// A caller that never answers the BYE: the drop fails after its guard and
// the call goes idle all the same, so a host is never stuck with it.
TEST_F(SipHangup, ADropTheCallerNeverAnswersFailsAfterItsGuard) {
  AnswerWhenOffered();
  pf::LONG drop = 0;
  pf::TimePoint droppedAt{};
  std::int32_t dropResult = 0;
  double completedAfter = -1;
  bool idle = false;
  tapi->Events.Connected = [&] {
    droppedAt = pf::Clock::Now();
    drop = tapi->LineDrop();
  };
  tapi->Events.ProcNumber = [&](std::int32_t id, std::int32_t result) {
    if (id != drop) return;
    dropResult = result;
    completedAfter = SecondsSince(droppedAt);
  };
  tapi->Events.Idle = [&] { idle = true; };
  SippPeer peer(CallerIgnoringBye());
  ASSERT_TRUE(peer.Started());
  ASSERT_TRUE(RunLoopUntil([&] { return idle; }, 10s)) << peer.Output();
  ASSERT_GT(drop, 0);
  EXPECT_EQ(dropResult, static_cast<std::int32_t>(pf::LINEERR_OPERATIONFAILED));
  EXPECT_GE(completedAfter, 3.9) << "gave up before its guard";
  EXPECT_LT(completedAfter, 6.0);
}

// LineClose and LineShutdown (through DeInit) with the call up: the BYE is
// out and answered by the time they return, without the host's loop
// running again.
TEST_F(SipHangup, ClosingTheLineWithACallUpWaitsForTheByesAnswer) {
  const std::vector<std::pair<const char*, std::function<void()>>> closers = {
      {"LineClose", [this] { tapi->LineClose(); }},
      {"DeInit", [this] { tapi->DeInit(); }},
  };
  for (const auto& [name, close] : closers) {
    SCOPED_TRACE(name);
    if (tapi->IsLineOpen() != corvane::CtlTrue) {
      ASSERT_EQ(tapi->LineOpenX(0, 0), 0);
    }
    SippPeer peer(CallerAnsweringByeLate());
    ASSERT_NO_FATAL_FAILURE(ConnectCallFrom(peer));
    const double took = SecondsToClose(close);
    EXPECT_GE(took, kByeAnswerDelayMs / 1000.0 - 0.05) << "returned before the BYE was answered";
    EXPECT_LT(took, 4.0) << "waited for its bound, not for the answer";
    ASSERT_TRUE(RunLoopUntil([&] { return !peer.Running(); }, 5s)) << peer.Output();
    EXPECT_EQ(peer.ExitStatus(), 0) << peer.Output();
  }
}

// Closing the line does not wait for ever on a caller that never answers:
// it returns once the drop's guard has given up.
TEST_F(SipHangup, ClosingTheLineWaitsNoLongerThanTheGuardForACallerThatNeverAnswers) {
  SippPeer peer(CallerIgnoringBye());
  ASSERT_NO_FATAL_FAILURE(ConnectCallFrom(peer));
  const double took = SecondsToClose([this] { tapi->LineClose(); });
  EXPECT_GE(took, 3.9);
  EXPECT_LT(took, 5.5);
}

}  // namespace

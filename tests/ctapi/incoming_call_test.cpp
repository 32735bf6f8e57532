// Whole calls on the simulated line, driven from the far end in virtual
// time, as the host sees them through cTapi's events.
#include <gtest/gtest.h>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sim_telephony.h"
#include "corvane/testing/faults.h"
#include "tests/ctapi/ctapi_fixture.h"

namespace {

using namespace corvane;
using corvane::testing::CTapiTest;
using corvane::testing::Log;
namespace pf = corvane::platform;
using namespace std::chrono_literals;
using pf::sim::CallerInfo;

class IncomingCall : public CTapiTest {
 protected:
  void SetUp() override {
    CTapiTest::SetUp();
    ASSERT_EQ(tapi->LineOpenX(0, 0), 0);
  }
  pf::sim::FarEnd far{0};
};

TEST_F(IncomingCall, RingsCallerIdAndHangUpInOrder) {
  const pf::TimePoint t0 = pf::Clock::Now();
  // These calls only schedule what the far end will do, at absolute times counted from t0. Nothing
  // reaches the log until RunFor(8s) moves virtual time past the last of them at 7 s.
  far.OfferCall(t0 + 1s, {pf::LINECALLPARTYID_ADDRESS | pf::LINECALLPARTYID_NAME, "5550100", "Ada Lovelace"});
  far.Ring(t0 + 2s);
  far.Ring(t0 + 4s);
  // The changed caller info raises a second CallerID between Ring(2) at 4 s and Ring(3) at 6 s.
  // The ring count carries on across it.
  far.ChangeCallerInfo(t0 + 5s, {pf::LINECALLPARTYID_BLOCKED, "", ""});
  far.Ring(t0 + 6s);
  far.HangUp(t0 + 7s);
  pf::RunFor(8s);
  EXPECT_EQ(log, (Log{"IncomingCall", "CallerID(Ada Lovelace,5550100)", "Ring(1)", "Ring(2)",
                      "CallerID(BLOCKED CALL,BLOCKED CALL)", "Ring(3)", "Disconnected"}));
  EXPECT_EQ(tapi->LineIsConnected(), CtlFalse);
}

TEST_F(IncomingCall, AnsweredFromIncomingCallThenDroppedAfterTheFarEndHangsUp) {
  ResultCode answer = 0;
  // The handler answers from inside the event. A positive result is only the identifier of the
  // request. Its outcome comes later as ProcNumber with the same identifier and 0, which is why
  // answer is kept for the check on log[3].
  tapi->Events.IncomingCall = [&] {
    log.push_back("IncomingCall");
    answer = tapi->LineAnswer();  // g_hCall already names the call
    log.push_back(answer > 0 ? "answer requested" : "answer refused " + std::to_string(answer));
  };
  tapi->Events.Connected = [&] { log.push_back("Connected " + std::to_string(tapi->LineIsConnected())); };
  tapi->Events.Disconnected = [&] {
    log.push_back("Disconnected " + std::to_string(tapi->LineIsConnected()));
    // The call is dropped from inside the Disconnected event. The far end hanging up does not by
    // itself bring Idle into this log; the drop request is answered first, then Idle follows.
    log.push_back(tapi->LineDrop() > 0 ? "drop requested" : "drop refused");
  };
  const pf::TimePoint t0 = pf::Clock::Now();
  far.OfferCall(t0 + 1s, {pf::LINECALLPARTYID_ADDRESS, "5550100", ""});
  far.HangUp(t0 + 3s);
  // Virtual time stops at 1.5 s, after the offer at 1 s and before the hang-up at 3 s, so the
  // checks below see the call while it is connected. The next run goes on to 4.5 s and covers the
  // rest.
  pf::RunFor(1500ms);
  EXPECT_EQ(tapi->LineIsConnected(), CtlTrue);
  EXPECT_TRUE(pf::sim::FarEnd(0).AudioConnected()) << "the line carries audio while connected";
  pf::RunFor(3s);
  ASSERT_EQ(log.size(), 9u);
  EXPECT_EQ(log[0], "IncomingCall");
  EXPECT_EQ(log[1], "answer requested");
  // CallerID comes after the entries the IncomingCall handler wrote, so the answer is requested
  // before the host has been told who is calling. Only the address flag was sent, hence UNKNOWN
  // for the name.
  EXPECT_EQ(log[2], "CallerID(UNKNOWN,5550100)");
  EXPECT_EQ(log[3], "ProcNumber(" + std::to_string(answer) + ",0)");
  EXPECT_EQ(log[4], "Connected -1");
  // The control still reports the call as connected while Disconnected is raised. LineIsConnected
  // turns false only later, as the check after the run shows.
  EXPECT_EQ(log[5], "Disconnected -1");
  EXPECT_EQ(log[6], "drop requested");
  // Only the prefix is compared, because the handler did not keep the identifier that LineDrop
  // returned.
  EXPECT_EQ(log[7].rfind("ProcNumber(", 0), 0u);
  EXPECT_EQ(log[8], "Idle");
  EXPECT_EQ(tapi->LineIsConnected(), CtlFalse);
  // The call was released after Idle; g_hCall still names it.
  EXPECT_EQ(tapi->LineAnswer(), pf::LINEERR_INVALCALLHANDLE);
}

// lineHold serves as a probe for the call handle. While the Idle handler runs, the handle is valid
// and the service objects to the call's state; once the handler has returned, the service no
// longer knows the handle.
TEST_F(IncomingCall, CallExistsInsideIdleAndIsReleasedAfterIt) {
  tapi->Events.IncomingCall = [&] { tapi->LineAnswer(); };
  // The starting value 1 equals no error code, so the check on insideIdle also fails if Idle is
  // never raised.
  pf::LONG insideIdle = 1;
  tapi->Events.Idle = [&] { insideIdle = tapi->lineHold(); };
  far.OfferCall(pf::Clock::Now(), {});
  pf::RunFor(100ms);
  ASSERT_GT(tapi->LineDrop(), 0);
  pf::RunFor(100ms);
  EXPECT_EQ(insideIdle, pf::LINEERR_INVALCALLSTATE) << "a known call, in the wrong state";
  EXPECT_EQ(tapi->lineHold(), pf::LINEERR_INVALCALLHANDLE) << "deallocated after Idle";
}

// The handler only logs, so both calls are still unanswered when the test calls LineAnswer itself
// at 2 s. The control holds one current call, and the offer from 222 at 1 s has taken the place of
// the one from 111.
TEST_F(IncomingCall, SecondOfferedCallReplacesTheCurrentOne) {
  tapi->Events.IncomingCall = [&] { log.push_back("IncomingCall"); };
  far.OfferCall(pf::Clock::Now(), {pf::LINECALLPARTYID_ADDRESS, "111", ""});
  const auto second = far.OfferCall(pf::Clock::Now() + 1s, {pf::LINECALLPARTYID_ADDRESS, "222", ""});
  pf::RunFor(2s);
  ASSERT_GT(tapi->LineAnswer(), 0);
  pf::RunFor(100ms);
  EXPECT_EQ(far.CallState(second), pf::LINECALLSTATE_CONNECTED) << "the answer went to the newer call";
}

// Each round offers, answers and drops one call before the next begins. The two runs of 100 ms let
// the answer and the drop complete, since both are only requests when they return.
TEST_F(IncomingCall, ALineTakingCallAfterCallKeepsOnlyItsNewestEndedCall) {
  tapi->Events.IncomingCall = [&] { tapi->LineAnswer(); };
  pf::sim::FarCallId calls[3] = {};
  for (auto& call : calls) {
    call = far.OfferCall(pf::Clock::Now(), {});
    pf::RunFor(100ms);
    ASSERT_EQ(far.CallState(call), pf::LINECALLSTATE_CONNECTED);
    ASSERT_GT(tapi->LineDrop(), 0);
    pf::RunFor(100ms);
    ASSERT_EQ(far.CallState(call), pf::LINECALLSTATE_IDLE) << "the newest ended call is still known";
  }
  // A state of 0 means that the far end no longer knows the call. The first two calls have gone,
  // while the third was still reported as idle at the end of its own round.
  EXPECT_EQ(far.CallState(calls[0]), 0u) << "released and idle: forgotten";
  EXPECT_EQ(far.CallState(calls[1]), 0u);
  // The line still takes calls afterwards.
  const auto next = far.OfferCall(pf::Clock::Now(), {});
  pf::RunFor(100ms);
  EXPECT_EQ(far.CallState(next), pf::LINECALLSTATE_CONNECTED);
}

// The caller-identification flags, as the far end sends them.
TEST_F(IncomingCall, CallerIdFlags) {
  using pf::LINECALLPARTYID_ADDRESS, pf::LINECALLPARTYID_NAME, pf::LINECALLPARTYID_BLOCKED,
      pf::LINECALLPARTYID_OUTOFAREA, pf::LINECALLPARTYID_UNKNOWN, pf::LINECALLPARTYID_UNAVAIL;
  // The rows fix which flag wins when several are set. UNAVAIL beats BLOCKED and UNKNOWN,
  // OUTOFAREA beats BLOCKED and ADDRESS, and UNKNOWN beats ADDRESS and NAME. Without any of these
  // four, each field is judged by its own flag.
  struct Case {
    pf::DWORD flags;
    const char* expected;
  } cases[] = {
      {LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME, "CallerID(Grace,5550123)"},
      {LINECALLPARTYID_ADDRESS, "CallerID(UNKNOWN,5550123)"},
      {LINECALLPARTYID_NAME, "CallerID(Grace,UNKNOWN)"},
      {0, "CallerID(UNKNOWN,UNKNOWN)"},
      {LINECALLPARTYID_BLOCKED, "CallerID(BLOCKED CALL,BLOCKED CALL)"},
      {LINECALLPARTYID_BLOCKED | LINECALLPARTYID_UNAVAIL, "CallerID(CALLERID UNAVAILABLE,CALLERID UNAVAILABLE)"},
      {LINECALLPARTYID_OUTOFAREA | LINECALLPARTYID_ADDRESS, "CallerID(OUT OF AREA,OUT OF AREA)"},
      {LINECALLPARTYID_BLOCKED | LINECALLPARTYID_OUTOFAREA, "CallerID(OUT OF AREA,OUT OF AREA)"},
      {LINECALLPARTYID_UNKNOWN | LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME, "CallerID(UNKNOWN,UNKNOWN)"},
      {LINECALLPARTYID_UNAVAIL | LINECALLPARTYID_UNKNOWN, "CallerID(CALLERID UNAVAILABLE,CALLERID UNAVAILABLE)"},
  };
  // One unanswered call serves all the rows, each of which changes its caller info. Its own
  // IncomingCall and first CallerID are raised here and cleared from the log by the first row.
  far.OfferCall(pf::Clock::Now(), {});
  pf::RunFor(1ms);
  for (const Case& c : cases) {
    log.clear();
    // Number and name are sent in every row, so an UNKNOWN in the result comes from the flags and
    // not from missing text.
    far.ChangeCallerInfo(pf::Clock::Now(), {c.flags, "5550123", "Grace"});
    pf::RunFor(1ms);
    EXPECT_EQ(log, Log{c.expected}) << "flags " << c.flags;
  }
}

// The service's text is UTF-8: a name beyond ASCII reaches the host as the
// same characters.
TEST_F(IncomingCall, CallerIdBeyondAsciiArrivesAsItsCharacters) {
  // The handler keeps the UTF-16 strings as they arrive. The bytes c3 a9 must become the single
  // character U+00E9, and e6 97 a5 the single character U+65E5; a conversion byte by byte would
  // give two and three characters instead.
  std::u16string name, number;
  tapi->Events.CallerID = [&](const std::u16string& n, const std::u16string& num) {
    name = n;
    number = num;
  };
  far.OfferCall(pf::Clock::Now(), {pf::LINECALLPARTYID_ADDRESS | pf::LINECALLPARTYID_NAME, "+49 555 0100",
                                   "Jos\xc3\xa9 M\xc3\xbcller \xe6\x97\xa5\xe6\x9c\xac"});
  pf::RunFor(1ms);
  EXPECT_EQ(name, u"Jos\u00e9 M\u00fcller \u65e5\u672c");
  EXPECT_EQ(number, u"+49 555 0100");
}

// A failed read of the call info does not suppress the event. CallerID is still raised, with two
// empty strings, which a host can tell apart from the UNKNOWN that a record without flags gives.
TEST_F(IncomingCall, CallerIdWhenTheCallInfoCannotBeRead) {
  platform::faults::Arm("lineGetCallInfo", pf::LINEERR_NOMEM, 1, 0);
  far.OfferCall(pf::Clock::Now(), {pf::LINECALLPARTYID_ADDRESS, "5550100", ""});
  pf::RunFor(1ms);
  EXPECT_EQ(log, (Log{"IncomingCall", "CallerID(,)"}));
}

}  // namespace

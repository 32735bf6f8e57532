// cTapi's call operations on the simulated line: requests and their
// ProcNumber, the defaults for zero arguments, digit monitoring's shaped
// result, and handoff.
#include <gtest/gtest.h>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sim_telephony.h"
#include "corvane/testing/faults.h"
#include "tests/ctapi/ctapi_fixture.h"

namespace {

using namespace corvane;
using corvane::testing::CTapiTest;
using corvane::testing::LogEvents;
using corvane::testing::Log;
namespace pf = corvane::platform;
namespace faults = corvane::platform::faults;
using namespace std::chrono_literals;

class CallControl : public CTapiTest {
 protected:
  void SetUp() override {
    CTapiTest::SetUp();
    pf::sim::SimTelephonyConfig config;
    // Fax is added to the default modes, not put in their place, so the handoff test can open a
    // second session for fax while ordinary calls still work.
    config.lines[0].mediaModes |= pf::LINEMEDIAMODE_G3FAX;
    pf::sim::ConfigureSimTelephony(config);
    ASSERT_EQ(tapi->LineOpenX(0, 0), 0);
  }
  // An incoming call, answered and connected.
  void Connect() {
    // This replaces the logging handler from the fixture, so later incoming calls are answered and
    // no longer logged. The log is cleared at the end, which leaves a test only the events that
    // follow the connection.
    tapi->Events.IncomingCall = [&] { tapi->LineAnswer(); };
    far.OfferCall(pf::Clock::Now(), {});
    pf::RunFor(100ms);
    ASSERT_EQ(tapi->LineIsConnected(), CtlTrue);
    log.clear();
  }
  pf::sim::FarEnd far{0};
};

// SetUp has opened the line but no call exists, so each operation on a call fails at once with an
// error code and no request is started. LineIsConnected has no error to give and answers CtlFalse.
TEST_F(CallControl, OperationsWithoutACallGetTheServiceError) {
  EXPECT_EQ(tapi->LineAnswer(), pf::LINEERR_INVALCALLHANDLE);
  EXPECT_EQ(tapi->LineDrop(), pf::LINEERR_INVALCALLHANDLE);
  EXPECT_EQ(tapi->lineHold(), pf::LINEERR_INVALCALLHANDLE);
  EXPECT_EQ(tapi->lineUnhold(), pf::LINEERR_INVALCALLHANDLE);
  EXPECT_EQ(tapi->LineGenerateDigits(u"1"), pf::LINEERR_INVALCALLHANDLE);
  EXPECT_EQ(tapi->LineSetCallPrivilege(LINECALLPRIVILEGE_OWNER), pf::LINEERR_INVALCALLHANDLE);
  EXPECT_EQ(tapi->LineHandoff(u"", LINEMEDIAMODE_G3FAX), pf::LINEERR_INVALCALLHANDLE);
  EXPECT_EQ(tapi->LineIsConnected(), CtlFalse);
  // With the line selected no call is needed; with the call selected it is.
  EXPECT_GT(tapi->LineSetTerminalX(0, 0), 0);
  EXPECT_EQ(tapi->LineSetTerminalX(LINECALLSELECT_CALL, 0), pf::LINEERR_INVALCALLHANDLE);
}

// The positive value LineMakeCall returns is the request identifier, and the same number comes
// back as the first argument of ProcNumber: an id of 1 is logged as "ProcNumber(1,0)", where 0
// means success.
TEST_F(CallControl, OutgoingCallReportsItsRequestAndProgress) {
  const ResultCode id = tapi->LineMakeCall(u"5550199");
  ASSERT_GT(id, 0);
  EXPECT_TRUE(log.empty()) << "events come later, through the callback";
  pf::RunFor(2s);
  EXPECT_EQ(log, (Log{"ProcNumber(" + std::to_string(id) + ",0)", "Dialing", "Connected"}));
  EXPECT_EQ(far.DialedNumber(), "5550199");
  // g_hCall now names the new call.
  EXPECT_GT(tapi->lineHold(), 0);
  // Time has to pass between hold and unhold so that the first request is carried out before the
  // second depends on it.
  pf::RunFor(100ms);
  EXPECT_GT(tapi->lineUnhold(), 0);
  EXPECT_GT(tapi->LineDrop(), 0);
  pf::RunFor(100ms);
  // Only the last entry is compared, because the requests made since the first check may add
  // replies of their own to the log.
  EXPECT_EQ(log.back(), "Idle");
}

// The request itself succeeds, so ProcNumber still carries 0; the refusal shows only in the call's
// progress, as Disconnected where Connected would have come. A second control with its own log is
// opened after the new configuration is set.
TEST_F(CallControl, RefusedOutgoingCallDisconnects) {
  pf::sim::SimTelephonyConfig config;
  config.lines[0].outgoing.outcome = pf::sim::SimOutgoingCourse::Outcome::kReject;
  pf::sim::ConfigureSimTelephony(config);
  cTapi control;
  Log events;
  LogEvents(control, events);
  ASSERT_EQ(control.LineOpenX(0, 0), 0);
  const ResultCode id = control.LineMakeCall(u"1");
  pf::RunFor(2s);
  EXPECT_EQ(events, (Log{"ProcNumber(" + std::to_string(id) + ",0)", "Dialing", "Disconnected"}));
}

// Unlike hold or drop, digit generation returns 0 and no request identifier. Its end is told by
// DoneGenerateDigits, so no ProcNumber may appear in the log.
TEST_F(CallControl, GeneratedDigitsReachTheFarEndThenDoneGenerateDigits) {
  Connect();
  ASSERT_EQ(tapi->LineGenerateDigits(u"42#"), 0);
  pf::RunFor(2s);
  EXPECT_EQ(far.ReceivedDigits(), "42#");
  EXPECT_EQ(log, Log{"DoneGenerateDigits"});
}

// CtlTrue is -1, so a status of 1 is non-zero and yet does not count as true. The order of the
// rows matters: 1 follows a row that turned monitoring on, so its empty log shows that it was
// turned off again, and the last row shows that it can be turned back on.
TEST_F(CallControl, MonitorDigitsOnlyWithTrue) {
  Connect();
  struct Case {
    CtlBool status;
    Log expected;
  } cases[] = {{CtlTrue, {"MonitorDigit(7)"}}, {static_cast<CtlBool>(1), {}}, {CtlFalse, {}}, {CtlTrue, {"MonitorDigit(7)"}}};
  for (const Case& c : cases) {
    log.clear();
    ASSERT_EQ(tapi->LineMonitorDigits(c.status), 0);
    far.PressDigit(pf::Clock::Now(), '7');
    pf::RunFor(500ms);
    EXPECT_EQ(log, c.expected) << "status " << c.status;
  }
}

// Only codes the error-text table knows are reported.
TEST_F(CallControl, MonitorDigitsShapesItsResultThroughTheTextTable) {
  struct Case {
    std::uint32_t serviceResult;
    ResultCode expected;
  } cases[] = {
      {0x80000018, static_cast<ResultCode>(0x80000018)},  // LINEERR_INVALCALLHANDLE
      {0x80000004, 0},                                    // unassigned
      {0x90000001, static_cast<ResultCode>(0x90000001)},  // known, with its own text
      {5, 0},                                             // a request identifier is no error
  };
  for (const Case& c : cases) {
    // The fault stands in for the service's answer to the next call only, so the rows need no
    // connected call. The check after the loop has no fault left and gets the service's real
    // answer.
    faults::FailOnce("lineMonitorDigits", static_cast<std::int32_t>(c.serviceResult));
    EXPECT_EQ(tapi->LineMonitorDigits(CtlTrue), c.expected) << std::hex << c.serviceResult;
  }
  EXPECT_EQ(tapi->LineMonitorDigits(CtlTrue), pf::LINEERR_INVALCALLHANDLE) << "no call yet";
}

// The rows run in order on one call and the privilege rows build on each other: once the control
// is only a monitor, lineHold fails with LINEERR_NOTOWNER, and it succeeds again after privilege 0
// has been taken as owner. Moving or removing a row can change the result of those after it.
TEST_F(CallControl, ZeroArgumentDefaults) {
  Connect();
  struct Case {
    const char* what;
    std::function<ResultCode()> call;
    bool request;  // true: a positive request identifier, else this result
    ResultCode result;
  } cases[] = {
      {"terminal defaults: line, bidirectional, terminal 2", [&] { return tapi->LineSetTerminalX(0, 0); }, true, 0},
      {"terminal select passes", [&] { return tapi->LineSetTerminalX(LINECALLSELECT_CALL, 0); }, true, 0},
      {"terminal modes pass", [&] { return tapi->LineSetTerminalX(0, 0x100); }, false, pf::LINEERR_INVALTERMINALMODE},
      {"combined terminal modes pass", [&] { return tapi->LineSetTerminalX(0, 3); }, true, 0},
      {"privilege none passes", [&] { return tapi->LineSetCallPrivilegeX(LINECALLPRIVILEGE_NONE); }, false,
       pf::LINEERR_INVALCALLPRIVILEGE},
      {"privilege monitor passes", [&] { return tapi->LineSetCallPrivilegeX(LINECALLPRIVILEGE_MONITOR); }, false, 0},
      {"as monitor the call is not ours", [&] { return tapi->lineHold(); }, false, pf::LINEERR_NOTOWNER},
      {"privilege 0 is owner", [&] { return tapi->LineSetCallPrivilegeX(0); }, false, 0},
      {"as owner again", [&] { return tapi->lineHold(); }, true, 0},
  };
  for (const Case& c : cases) {
    const ResultCode r = c.call();
    // Request identifiers are not fixed, so they are only checked to be positive; the result field
    // of such a row is not looked at.
    if (c.request)
      EXPECT_GT(r, 0) << c.what;
    else
      EXPECT_EQ(r, c.result) << c.what;
    // Lets the request of this row finish before the next row acts on the same call.
    pf::RunFor(100ms);
  }
}

// With two terminals the valid identifiers are 0 and 1. The error therefore shows that zero
// arguments make the control ask for terminal 2, which a line with more terminals would accept.
TEST_F(CallControl, TerminalTwoIsAskedFor) {
  pf::sim::SimTelephonyConfig config;
  config.lines[0].numTerminals = 2;
  pf::sim::ConfigureSimTelephony(config);
  cTapi control;
  ASSERT_EQ(control.LineOpenX(0, 0), 0);
  EXPECT_EQ(control.LineSetTerminal(static_cast<LINECALLSELECT>(0), static_cast<LINETERMMODE>(0)),
            pf::LINEERR_INVALTERMINALID);
}

// Two sessions share the line, and the offered call goes first to the fixture's control alone. The
// handoffs then cover three outcomes: a mode that leads back to the same control returns 0, a mode
// with no session to take it returns LINEERR_TARGETNOTFOUND, and mode 0 is taken as fax and
// reaches the other session.
TEST_F(CallControl, HandoffDefaultsToFaxAndHidesTargetSelf) {
  cTapi fax;
  Log faxLog;
  LogEvents(fax, faxLog);
  ASSERT_EQ(fax.LineOpenX(LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_G3FAX), 0);
  far.OfferCall(pf::Clock::Now(), {});
  pf::RunFor(10ms);
  ASSERT_EQ(log.front(), "IncomingCall");
  EXPECT_TRUE(faxLog.empty());
  EXPECT_EQ(tapi->LineHandoffX(u"", LINEMEDIAMODE_AUTOMATEDVOICE), 0) << "to itself: no error";
  EXPECT_EQ(tapi->LineHandoff(u"", LINEMEDIAMODE_DATAMODEM), pf::LINEERR_TARGETNOTFOUND);
  pf::RunFor(10ms);
  // Neither of the first two handoffs may have reached the fax session; otherwise the IncomingCall
  // expected below would prove nothing about the default.
  EXPECT_TRUE(faxLog.empty());
  EXPECT_EQ(tapi->LineHandoffX(u"", 0), 0);
  pf::RunFor(10ms);
  EXPECT_EQ(faxLog, Log{"IncomingCall"}) << "the fax session got the call";
  // A positive request identifier shows that the fax session now holds a call it can answer.
  EXPECT_GT(fax.LineAnswer(), 0);
}

}  // namespace

// cTapi's line session: counting, opening and its failure at each step,
// closing, ending, DeInit and CloseOpenedHandle.
#include <fcntl.h>

#include <gtest/gtest.h>

#include "corvane/error.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/sim_telephony.h"
#include "corvane/testing/faults.h"
#include "corvane/testing/reset.h"
#include "tests/ctapi/ctapi_fixture.h"

namespace {

using namespace corvane;
using corvane::testing::CTapiTest;
using corvane::testing::Log;
namespace pf = corvane::platform;
using namespace std::chrono_literals;
namespace faults = corvane::platform::faults;

using LineSession = CTapiTest;

// The count of lines is a value the control remembers from LineInitialize. Configuring three lines
// does not change it, and reading it makes no service call.
TEST_F(LineSession, NumOfLinesIsZeroUntilLineInitialize) {
  pf::sim::SimTelephonyConfig config;
  config.lines.resize(3);
  pf::sim::ConfigureSimTelephony(config);
  EXPECT_EQ(tapi->NumOfLines(), 0);
  faults::CallCount("lineInitialize");  // starts counting
  EXPECT_EQ(tapi->NumOfLines(), 0);
  EXPECT_EQ(faults::CallCount("lineInitialize"), 0) << "NumOfLines asks nothing";
  EXPECT_EQ(tapi->LineInitialize(), 0);
  EXPECT_EQ(tapi->NumOfLines(), 3);
  EXPECT_EQ(tapi->IsLineOpen(), CtlFalse);
  // The earlier CallCount for lineInitialize started the counting of lineShutdown too, so this 1
  // covers the whole LineInitialize call.
  EXPECT_EQ(faults::CallCount("lineShutdown"), 1) << "the counting session ends at once";
}

TEST_F(LineSession, LineInitializeReportsTheServiceFailure) {
  faults::FailOnce("lineInitialize", pf::LINEERR_NOMEM);
  EXPECT_EQ(tapi->LineInitialize(), pf::LINEERR_NOMEM);
  EXPECT_EQ(tapi->NumOfLines(), 0);
}

// Zeros stand for defaults, and the test proves them by behaviour. The interactive-voice call
// leaves the log empty, which shows the media mode, and a positive LineAnswer, logged as "answer
// 1", shows the owner privilege.
TEST_F(LineSession, OpenWithZerosIsOwnerForAutomatedVoice) {
  ASSERT_EQ(tapi->LineOpen(static_cast<LINECALLPRIVILEGE>(0), static_cast<LINEMEDIAMODE>(0)), 0);
  EXPECT_EQ(tapi->IsLineOpen(), CtlTrue);
  EXPECT_EQ(tapi->NumOfLines(), 1);
  pf::sim::FarEnd far(0);
  // A call for interactive voice only does not reach an automated-voice
  // owner; one for automated voice does, and the owner may answer it.
  far.OfferCall(pf::Clock::Now(), {}, pf::LINEMEDIAMODE_INTERACTIVEVOICE);
  pf::RunFor(10ms);
  EXPECT_TRUE(log.empty());
  tapi->Events.IncomingCall = [&] { log.push_back("answer " + std::to_string(tapi->LineAnswer() > 0)); };
  far.OfferCall(pf::Clock::Now(), {}, pf::LINEMEDIAMODE_AUTOMATEDVOICE);
  pf::RunFor(10ms);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "answer 1");
}

// The line offers interactive voice only, so the default mode is refused and the explicit one
// accepted. The second open needs no LineShutdown after the refused one.
TEST_F(LineSession, OpenPassesOtherValuesThrough) {
  pf::sim::SimTelephonyConfig config;
  config.lines[0].mediaModes = pf::LINEMEDIAMODE_INTERACTIVEVOICE;
  pf::sim::ConfigureSimTelephony(config);
  EXPECT_EQ(tapi->LineOpen(static_cast<LINECALLPRIVILEGE>(0), static_cast<LINEMEDIAMODE>(0)),
            pf::LINEERR_INVALMEDIAMODE)
      << "the default automated voice is not on this line";
  EXPECT_EQ(tapi->LineOpenX(LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE), 0);
  EXPECT_EQ(tapi->IsLineOpen(), CtlTrue);
}

// The refusal comes from the control before it reaches the service, as the unchanged
// lineInitialize count shows. After LineClose alone, without LineShutdown, another open is
// accepted and starts a session of its own.
TEST_F(LineSession, SecondOpenIsInUseAndLeavesTheLineOpen) {
  ASSERT_EQ(tapi->LineOpenX(0, 0), 0);
  faults::CallCount("lineInitialize");
  EXPECT_EQ(tapi->LineOpenX(0, 0), static_cast<ResultCode>(0x8000000F));
  EXPECT_EQ(faults::CallCount("lineInitialize"), 0);
  EXPECT_EQ(tapi->IsLineOpen(), CtlTrue);
  EXPECT_EQ(tapi->LineClose(), 0);
  EXPECT_EQ(tapi->IsLineOpen(), CtlFalse);
  EXPECT_EQ(tapi->LineOpenX(0, 0), 0);
  EXPECT_EQ(faults::CallCount("lineInitialize"), 1) << "a fresh session";
  EXPECT_EQ(tapi->IsLineOpen(), CtlTrue);
}

// A failing step ends LineOpen with its code and undoes nothing: what was
// opened before it stays open, for LineClose and LineShutdown to end.
TEST_F(LineSession, OpenFailsAtEachStep) {
  // The rows follow the order of the steps inside the open. A failure up to lineOpen leaves no
  // line to close, and from lineGetDevCaps on the line is already open in the service. Only a
  // failed lineInitialize leaves no session to shut down.
  struct Case {
    const char* step;
    pf::LONG code;
    pf::LONG closeAfter;     // LineClose: 0 when the line stayed open
    pf::LONG shutdownAfter;  // LineShutdown: 0 when the session stayed
  } cases[] = {
      {"lineInitialize", pf::LINEERR_NOMEM, pf::LINEERR_INVALLINEHANDLE, pf::LINEERR_INVALAPPHANDLE},
      {"lineNegotiateAPIVersion", pf::LINEERR_INCOMPATIBLEAPIVERSION, pf::LINEERR_INVALLINEHANDLE, 0},
      {"lineOpen", pf::LINEERR_ALLOCATED, pf::LINEERR_INVALLINEHANDLE, 0},
      {"lineGetDevCaps", pf::LINEERR_NODRIVER, 0, 0},
      {"lineSetStatusMessages", pf::LINEERR_INVALLINESTATE, 0, 0},
  };
  for (const Case& c : cases) {
    // A reset platform and a new control for each row keep the line or session left by one failure
    // from affecting the next.
    pf::ResetPlatform();
    cTapi control;
    faults::FailOnce(c.step, c.code);
    EXPECT_EQ(control.LineOpenX(0, 0), c.code) << c.step;
    EXPECT_EQ(control.IsLineOpen(), CtlFalse) << c.step;
    // LineClose has to be checked before LineShutdown, because ending the session would also end
    // the line and hide whether it had stayed open. In the last two rows it succeeds although
    // IsLineOpen already says false.
    EXPECT_EQ(control.LineClose(), c.closeAfter) << c.step;
    EXPECT_EQ(control.LineShutdown(), c.shutdownAfter) << c.step;
    EXPECT_EQ(control.IsLineOpen(), CtlFalse) << c.step;
  }
}

// After an open that failed with its line open, a second failing open must
// not take that session's place: LineShutdown still ends it, so the line
// hears no more calls.
TEST_F(LineSession, FailedOpenKeepsTheLiveSessionOfAnEarlierOne) {
  // The first open fails after lineOpen, so it leaves a line and a session behind. The second
  // fails one step before its own lineOpen, so it has only a session to give up.
  faults::FailOnce("lineGetDevCaps", pf::LINEERR_NODRIVER);
  ASSERT_EQ(tapi->LineOpenX(0, 0), pf::LINEERR_NODRIVER);
  faults::CallCount("lineShutdown");
  faults::FailOnce("lineNegotiateAPIVersion", pf::LINEERR_INCOMPATIBLEAPIVERSION);
  EXPECT_EQ(tapi->LineOpenX(0, 0), pf::LINEERR_INCOMPATIBLEAPIVERSION);
  EXPECT_EQ(faults::CallCount("lineShutdown"), 1) << "the second open's own session is ended";
  EXPECT_EQ(tapi->LineShutdown(), 0);

  // The return code of LineShutdown alone would not show which session it ended. A call offered
  // one second later must raise no event, which proves that the line from the first open is gone.
  pf::sim::FarEnd far{0};
  far.OfferCall(pf::Clock::Now() + 1s, {pf::LINECALLPARTYID_ADDRESS, "5550100", ""});
  pf::RunFor(2s);
  EXPECT_TRUE(log.empty()) << "the first session's line was still open";
  EXPECT_EQ(tapi->LineOpenX(0, 0), 0);
}

// With one configured line, index 5 is stored without a check and is refused only when the version
// is negotiated. By then lineInitialize has succeeded and supplied the count of 1.
TEST_F(LineSession, UnknownLineFailsAtNegotiation) {
  tapi->LineIndex(5);
  EXPECT_EQ(tapi->LineIndex(), 5);
  EXPECT_EQ(tapi->LineOpenX(0, 0), pf::LINEERR_BADDEVICEID);
  EXPECT_EQ(tapi->IsLineOpen(), CtlFalse);
  EXPECT_EQ(tapi->NumOfLines(), 1) << "the session had started";
}

// IsLineOpen reports the control's own flag, which a refused close or shutdown clears all the
// same. The handle is kept after a refused close, so a second LineClose can still reach the
// service and succeed.
TEST_F(LineSession, CloseAndShutdownMarkTheLineClosedWhateverTheServiceSays) {
  EXPECT_EQ(tapi->LineClose(), pf::LINEERR_INVALLINEHANDLE) << "a line never opened";
  EXPECT_EQ(tapi->IsLineOpen(), CtlFalse);
  ASSERT_EQ(tapi->LineOpenX(0, 0), 0);
  faults::FailOnce("lineClose", pf::LINEERR_OPERATIONFAILED);
  EXPECT_EQ(tapi->LineClose(), pf::LINEERR_OPERATIONFAILED);
  EXPECT_EQ(tapi->IsLineOpen(), CtlFalse);
  ASSERT_EQ(tapi->LineClose(), 0) << "still open in the service, and closed now";
  ASSERT_EQ(tapi->LineShutdown(), 0);
  ASSERT_EQ(tapi->LineOpenX(0, 0), 0);
  faults::FailOnce("lineShutdown", pf::LINEERR_OPERATIONFAILED);
  EXPECT_EQ(tapi->LineShutdown(), pf::LINEERR_OPERATIONFAILED);
  EXPECT_EQ(tapi->IsLineOpen(), CtlFalse);
}

// No session was ever started, so DeInit has nothing to end and must not call either shutdown
// function.
TEST_F(LineSession, DeInitOnANewControlCallsNoService) {
  for (const char* f : {"lineShutdown", "phoneShutdown"}) faults::CallCount(f);
  EXPECT_EQ(tapi->DeInit(), 0);
  EXPECT_EQ(faults::CallCount("lineShutdown"), 0);
  EXPECT_EQ(faults::CallCount("phoneShutdown"), 0);
}

// DeInit returns 0 and clears the open flag even though the service refuses the shutdown. The
// count of 1 is that refused call, so it is not tried again.
TEST_F(LineSession, DeInitEndsTheOpenLineAndIgnoresFailures) {
  ASSERT_EQ(tapi->LineOpenX(0, 0), 0);
  faults::FailOnce("lineShutdown", pf::LINEERR_OPERATIONFAILED);
  EXPECT_EQ(tapi->DeInit(), 0);
  EXPECT_EQ(tapi->IsLineOpen(), CtlFalse);
  EXPECT_EQ(faults::CallCount("lineShutdown"), 1);
}

TEST_F(LineSession, DestroyedControlEndsItsSessionsAndGetsNoMessages) {
  {
    cTapi control;
    bool raised = false;
    control.Events.IncomingCall = [&] { raised = true; };
    ASSERT_EQ(control.LineOpenX(0, 0), 0);
    ASSERT_EQ(control.LineClose(), 0);
    ASSERT_EQ(control.LineOpenX(0, 0), 0);  // a second session; the first is still started
    faults::CallCount("lineShutdown");
  }
  // LineClose ends a line but not its session, so the reopened control owns two sessions. The
  // destructor has to end both, not just the one opened last.
  EXPECT_EQ(faults::CallCount("lineShutdown"), 2) << "both sessions end with the control";
  pf::sim::FarEnd(0).OfferCall(pf::Clock::Now(), {});
  pf::RunFor(10ms);  // nothing to deliver to, and nothing delivered
}

// The result is 1 when a descriptor was closed and 0 when there was none to close. Nothing may
// open a file between the two calls, because the system hands out the lowest free number again and
// the second call would close that file.
TEST_F(LineSession, CloseOpenedHandleClosesADescriptorOnce) {
  int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(tapi->CloseOpenedHandle(fd), 1);
  EXPECT_EQ(tapi->CloseOpenedHandle(fd), 0);
  EXPECT_EQ(tapi->CloseOpenedHandle(-1), 0);
}

// Both sizes come out 250 below the picture: 1000 gives 750 and 600 gives 350. Taking 250 from
// INT32_MIN leaves the 32-bit range, which must throw and not wrap round.
TEST_F(LineSession, ResizeFollowsThePicture) {
  tapi->SetPictureSize(1000, 600);
  tapi->Resize();
  EXPECT_EQ(tapi->Width(), 750);
  EXPECT_EQ(tapi->Height(), 350);
  tapi->SetPictureSize(INT32_MIN, 0);
  EXPECT_THROW(tapi->Resize(), OverflowError);
}

}  // namespace

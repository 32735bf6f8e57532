// The callback entry points and the dispatcher: which message raises which
// event, the call-state rows, LoWordOf's range, and messages that must not
// reach a control.
#include <gtest/gtest.h>

#include "corvane/error.h"
#include "tests/ctapi/ctapi_fixture.h"

namespace {

using namespace corvane;
using corvane::testing::CTapiTest;
using corvane::testing::Log;
namespace pf = corvane::platform;
using namespace std::chrono_literals;

using Dispatch = CTapiTest;

// One message as the service would deliver it, with the whole log it should produce. An empty log
// means that the message must raise no event.
struct MessageCase {
  const char* what;
  pf::DWORD msg, p1, p2, p3;
  Log expected;
};

// The messages go straight to the entry point with no line open, and 77 is no call the service
// knows. Call states still raise their events, while caller information comes out with an empty
// name and number. Ringing is matched as an exact value, so RINGING combined with another bit
// raises nothing. In a reply p1 is the request and p2 its result, read as signed: 0x80000048 is
// -2147483648 + 72, or -2147483576.
TEST_F(Dispatch, MessagesRaiseTheirEvents) {
  const MessageCase cases[] = {
      {"call info of an unknown call", pf::LINE_CALLINFO, pf::LINECALLINFOSTATE_CALLERID, 0, 0, {"CallerID(,)"}},
      {"offering", pf::LINE_CALLSTATE, pf::LINECALLSTATE_OFFERING, 0, 0, {"IncomingCall"}},
      {"dialing", pf::LINE_CALLSTATE, pf::LINECALLSTATE_DIALING, 0, 0, {"Dialing"}},
      {"connected", pf::LINE_CALLSTATE, pf::LINECALLSTATE_CONNECTED, 0, 0, {"Connected"}},
      {"disconnected", pf::LINE_CALLSTATE, pf::LINECALLSTATE_DISCONNECTED, 1, 0, {"Disconnected"}},
      {"idle", pf::LINE_CALLSTATE, pf::LINECALLSTATE_IDLE, 0, 0, {"Idle"}},
      {"busy", pf::LINE_CALLSTATE, pf::LINECALLSTATE_BUSY, 0, 0, {}},
      {"proceeding", pf::LINE_CALLSTATE, pf::LINECALLSTATE_PROCEEDING, 0, 0, {}},
      {"dial tone", pf::LINE_CALLSTATE, pf::LINECALLSTATE_DIALTONE, 0, 0, {}},
      {"generation cancelled", pf::LINE_GENERATE, pf::LINEGENERATETERM_CANCEL, 0, 0, {"DoneGenerateDigits"}},
      {"ringing, 3 rings", pf::LINE_LINEDEVSTATE, pf::LINEDEVSTATE_RINGING, 0, 3, {"Ring(3)"}},
      {"ringing among other states", pf::LINE_LINEDEVSTATE, pf::LINEDEVSTATE_RINGING | 4, 0, 3, {}},
      {"another line state", pf::LINE_LINEDEVSTATE, pf::LINEDEVSTATE_CONNECTED, 0, 3, {}},
      {"reply", pf::LINE_REPLY, 17, 0, 0, {"ProcNumber(17,0)"}},
      {"failed reply", pf::LINE_REPLY, 5, 0x80000048u, 0, {"ProcNumber(5,-2147483576)"}},
      {"address state", pf::LINE_ADDRESSSTATE, 1, 0, 0, {}},
      {"line close", pf::LINE_CLOSE, 0, 0, 0, {}},
      {"phone state", pf::PHONE_STATE, pf::PHONESTATE_SPEAKERHOOKSWITCH, 8, 0, {}},
  };
  for (const MessageCase& c : cases) {
    log.clear();
    Deliver(77, c.msg, c.p1, c.p2, c.p3);
    EXPECT_EQ(log, c.expected) << c.what;
  }
}

// The digit's value goes through LoWordOf; only 0 to 255 makes a character.
TEST_F(Dispatch, MonitoredDigitValues) {
  // The value is not simply cut down to its low bits. 0x10035 and 0x80000035 both have 0x35, the
  // digit 5, in their low word and still raise nothing. 0x135 is 309, above 255, and 0x8035 read
  // as a signed 16-bit number is -32715, so both fall outside the range of a character.
  const MessageCase cases[] = {
      {"hash", pf::LINE_MONITORDIGITS, 0x23, pf::LINEDIGITMODE_DTMF, 0, {"MonitorDigit(#)"}},
      {"five", pf::LINE_MONITORDIGITS, 0x35, pf::LINEDIGITMODE_DTMF, 0, {"MonitorDigit(5)"}},
      {"zero", pf::LINE_MONITORDIGITS, 0x00, 0, 0, {std::string("MonitorDigit(") + '\0' + ")"}},
      {"255", pf::LINE_MONITORDIGITS, 0xFF, 0, 0, {"MonitorDigit(\xFF)"}},
      {"256", pf::LINE_MONITORDIGITS, 0x100, 0, 0, {}},
      {"0x135", pf::LINE_MONITORDIGITS, 0x135, 0, 0, {}},
      {"bit 15 set: negative", pf::LINE_MONITORDIGITS, 0x8035, 0, 0, {}},
      {"beyond 16 bits: overflow", pf::LINE_MONITORDIGITS, 0x10035, 0, 0, {}},
      {"high bit only", pf::LINE_MONITORDIGITS, 0x80000035u, 0, 0, {}},
  };
  for (const MessageCase& c : cases) {
    log.clear();
    Deliver(77, c.msg, c.p1, c.p2, c.p3);
    EXPECT_EQ(log, c.expected) << c.what;
  }
  log.clear();
  Deliver(77, pf::LINE_REPLY, 1, 0);
  EXPECT_EQ(log, Log{"ProcNumber(1,0)"}) << "a dropped message leaves the next one alone";
}

// The flag is set before Connected is raised and cleared only after the Disconnected handler has
// returned, so both handlers see CtlTrue, logged as -1. A handler that asks during Disconnected is
// still told that the line is connected.
TEST_F(Dispatch, ConnectedFlagAroundItsEvents) {
  EXPECT_EQ(tapi->LineIsConnected(), CtlFalse);
  tapi->Events.Connected = [&] { log.push_back("in Connected " + std::to_string(tapi->LineIsConnected())); };
  tapi->Events.Disconnected = [&] { log.push_back("in Disconnected " + std::to_string(tapi->LineIsConnected())); };
  Deliver(77, pf::LINE_CALLSTATE, pf::LINECALLSTATE_CONNECTED);
  EXPECT_EQ(tapi->LineIsConnected(), CtlTrue);
  Deliver(77, pf::LINE_CALLSTATE, pf::LINECALLSTATE_DISCONNECTED);
  EXPECT_EQ(tapi->LineIsConnected(), CtlFalse);
  EXPECT_EQ(log, (Log{"in Connected -1", "in Disconnected -1"}));
}

// Instance 0 belongs to no control, so the message is dropped. The entry point does not restrict
// the kind of message either: a line reply sent through the phone callback is raised just the
// same.
TEST_F(Dispatch, InstanceZeroAndOtherEntryPoint) {
  mdlTapiSubClass::LineCallbackProc(77, pf::LINE_REPLY, 0, 17, 0, 0);
  EXPECT_TRUE(log.empty());
  mdlTapiSubClass::PhoneCallbackProc(77, pf::LINE_REPLY, mdlTapiSubClass::InstanceOf(*tapi), 17, 0, 0);
  EXPECT_EQ(log, Log{"ProcNumber(17,0)"}) << "both entry points share the dispatcher";
}

// The instance is a number that is looked up for each message, so a late message for a control
// that is gone finds nothing and is dropped. The first delivery shows that the number did work
// while the control lived. If numbers were reused, such a message could reach a newer control.
TEST_F(Dispatch, MessageForADestroyedControlIsDropped) {
  auto other = std::make_unique<cTapi>();
  int raised = 0;
  other->Events.ProcNumber = [&](std::int32_t, std::int32_t) { ++raised; };
  const auto instance = mdlTapiSubClass::InstanceOf(*other);
  mdlTapiSubClass::LineCallbackProc(0, pf::LINE_REPLY, instance, 1, 0, 0);
  EXPECT_EQ(raised, 1);
  other.reset();
  mdlTapiSubClass::LineCallbackProc(0, pf::LINE_REPLY, instance, 1, 0, 0);
  EXPECT_EQ(raised, 1);
  cTapi newer;
  EXPECT_NE(mdlTapiSubClass::InstanceOf(newer), instance) << "instances are never reused";
}

// The handler runs while the dispatcher is still at work on this control. The connected flag is
// cleared after the event, so the dispatcher has to make sure that the control still exists before
// it touches it again.
TEST_F(Dispatch, HandlerMayDestroyItsControl) {
  tapi->Events.Disconnected = [&] { tapi.reset(); };
  Deliver(77, pf::LINE_CALLSTATE, pf::LINECALLSTATE_DISCONNECTED);
  EXPECT_EQ(tapi, nullptr);
}

TEST_F(Dispatch, HandlerMayReplaceItself) {
  // A one-shot handler: it unhooks itself, then goes on using what it
  // captured.
  tapi->Events.Ring = [this, said = std::string(64, 'r')](std::int32_t) {
    // Assigning nullptr destroys the function stored in the event, along with its captured string.
    // The dispatcher must therefore keep the running handler alive by other means until it
    // returns, or the next line would read freed memory. The string is 64 characters long so that
    // it is kept on the heap and not inside the string object. The second ring finds no handler
    // and logs nothing.
    tapi->Events.Ring = nullptr;
    log.push_back(said.substr(0, 4));
  };
  Deliver(77, pf::LINE_LINEDEVSTATE, pf::LINEDEVSTATE_RINGING, 0, 1);
  Deliver(77, pf::LINE_LINEDEVSTATE, pf::LINEDEVSTATE_RINGING, 0, 2);
  EXPECT_EQ(log, Log{"rrrr"});
}

// An exception from a handler must not travel back into the service that called the entry point.
// It ends there, and the next message is dispatched as usual, which the logged Ring shows.
TEST_F(Dispatch, FaultInAHandlerStaysInTheEntryPoint) {
  tapi->Events.IncomingCall = [] { throw OverflowError(); };
  EXPECT_NO_THROW(Deliver(77, pf::LINE_CALLSTATE, pf::LINECALLSTATE_OFFERING));
  Deliver(77, pf::LINE_LINEDEVSTATE, pf::LINEDEVSTATE_RINGING, 0, 1);
  EXPECT_EQ(log, Log{"Ring(1)"});
}

}  // namespace

// cTapi's phone device: counting, opening, closing, ending, the hook switch.
#include <gtest/gtest.h>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sim_telephony.h"
#include "corvane/testing/faults.h"
#include "corvane/testing/reset.h"
#include "tests/ctapi/ctapi_fixture.h"

namespace {

using namespace corvane;
using corvane::testing::CTapiTest;
namespace pf = corvane::platform;
namespace faults = corvane::platform::faults;
using namespace std::chrono_literals;

using Phone = CTapiTest;

// As with lines, the count stays 0 until PhoneInitialize has asked the service, and counting does
// not open a phone. A later failure comes back as the service's own code.
TEST_F(Phone, CountsDevices) {
  pf::sim::SimTelephonyConfig config;
  config.phones.resize(2);
  pf::sim::ConfigureSimTelephony(config);
  EXPECT_EQ(tapi->NumOfPhones(), 0);
  ASSERT_EQ(tapi->PhoneInitialize(), 0);
  EXPECT_EQ(tapi->NumOfPhones(), 2);
  EXPECT_EQ(tapi->IsPhoneOpen(), CtlFalse);
  faults::FailOnce("phoneInitialize", pf::PHONEERR_NOMEM);
  EXPECT_EQ(tapi->PhoneInitialize(), pf::PHONEERR_NOMEM);
}

// The open flag and the phone handle have separate lives. PhoneClose gives up the handle, so a
// second close is refused, but the flag stays set until PhoneShutdown succeeds. This differs from
// the line, whose flag is cleared by LineClose and even by a refused shutdown.
TEST_F(Phone, OpenCloseShutdown) {
  ASSERT_EQ(tapi->PhoneOpen(), 0);
  EXPECT_EQ(tapi->NumOfPhones(), 1);
  EXPECT_EQ(tapi->IsPhoneOpen(), CtlTrue);
  ASSERT_EQ(tapi->PhoneInitialize(), 0);
  EXPECT_EQ(tapi->IsPhoneOpen(), CtlTrue) << "counting leaves the open phone alone";
  EXPECT_EQ(tapi->PhoneClose(), 0);
  EXPECT_EQ(tapi->IsPhoneOpen(), CtlTrue) << "the open flag stays until shutdown";
  EXPECT_EQ(tapi->PhoneClose(), pf::PHONEERR_INVALPHONEHANDLE);
  faults::FailOnce("phoneShutdown", pf::PHONEERR_OPERATIONFAILED);
  EXPECT_EQ(tapi->PhoneShutdown(), pf::PHONEERR_OPERATIONFAILED);
  EXPECT_EQ(tapi->IsPhoneOpen(), CtlTrue) << "a refused shutdown changes nothing";
  EXPECT_EQ(tapi->PhoneShutdown(), 0);
  EXPECT_EQ(tapi->IsPhoneOpen(), CtlFalse);
}

// Closing the phone leaves its session running, so DeInit still has one session to end although
// there is no phone handle left.
TEST_F(Phone, DeInitEndsThePhoneSessionAfterPhoneClose) {
  ASSERT_EQ(tapi->PhoneOpen(), 0);
  ASSERT_EQ(tapi->PhoneClose(), 0);
  faults::CallCount("phoneShutdown");
  EXPECT_EQ(tapi->DeInit(), 0);
  EXPECT_EQ(faults::CallCount("phoneShutdown"), 1);
  EXPECT_EQ(tapi->IsPhoneOpen(), CtlFalse);
}

TEST_F(Phone, OpenFailsAtEachStep) {
  // The rows follow the order of the steps in PhoneOpen. Once phoneOpen has succeeded, a later
  // failure leaves the phone open in the service, so PhoneClose returns 0 in the last two rows.
  struct Case {
    const char* step;
    pf::LONG code;
    pf::LONG closeAfter;  // PhoneClose: 0 when the phone stayed open
  } cases[] = {
      {"phoneInitialize", pf::PHONEERR_NOMEM, pf::PHONEERR_INVALPHONEHANDLE},
      {"phoneNegotiateAPIVersion", pf::PHONEERR_INCOMPATIBLEAPIVERSION, pf::PHONEERR_INVALPHONEHANDLE},
      {"phoneOpen", pf::PHONEERR_INUSE, pf::PHONEERR_INVALPHONEHANDLE},
      {"phoneGetDevCaps", pf::PHONEERR_NODRIVER, 0},
      {"phoneSetStatusMessages", pf::PHONEERR_INVALPHONESTATE, 0},
  };
  for (const Case& c : cases) {
    pf::ResetPlatform();
    cTapi control;
    faults::FailOnce(c.step, c.code);
    EXPECT_EQ(control.PhoneOpen(), c.code) << c.step;
    // The open flag is not set when any step fails, not even in the rows where the phone itself
    // did open.
    EXPECT_EQ(control.IsPhoneOpen(), CtlFalse) << c.step;
    EXPECT_EQ(control.PhoneClose(), c.closeAfter) << c.step;
  }
}

// A second PhoneOpen that the service refuses must leave the open phone's
// handles alone, so that PhoneClose and PhoneShutdown still reach it, and
// must end the session it started itself.
TEST_F(Phone, RefusedSecondOpenKeepsTheOpenPhone) {
  ASSERT_EQ(tapi->PhoneOpen(), 0);
  faults::CallCount("phoneShutdown");
  EXPECT_EQ(tapi->PhoneOpen(), pf::PHONEERR_INUSE) << "the phone is owned by the first session";
  EXPECT_EQ(faults::CallCount("phoneShutdown"), 1) << "the refused open's own session is ended";
  EXPECT_EQ(tapi->IsPhoneOpen(), CtlTrue);
  EXPECT_EQ(tapi->PhoneShutdown(), 0);
  EXPECT_EQ(tapi->IsPhoneOpen(), CtlFalse);
  // The same call was refused with PHONEERR_INUSE while the first session owned the phone. Its
  // success now shows that PhoneShutdown reached that session and not the one of the refused open.
  EXPECT_EQ(tapi->PhoneOpen(), 0) << "the first phone was really ended";
  EXPECT_EQ(tapi->PhoneClose(), 0);
}

// Phone 1 is given a handset only, so the refusal of the speaker shows that PhoneIndex selected
// this device and not phone 0. Two phones have the indexes 0 and 1, which makes index 2 a bad
// device.
TEST_F(Phone, SecondDeviceIsOpenedAndQueried) {
  pf::sim::SimTelephonyConfig config;
  config.phones.resize(2);
  config.phones[1].hookSwitchDevs = pf::PHONEHOOKSWITCHDEV_HANDSET;  // no speaker
  pf::sim::ConfigureSimTelephony(config);
  tapi->PhoneIndex(1);
  EXPECT_EQ(tapi->PhoneIndex(), 1);
  ASSERT_EQ(tapi->PhoneOpen(), 0);
  EXPECT_EQ(tapi->PhoneSetHookSwitchX(1, 1), pf::PHONEERR_INVALHOOKSWITCHDEV)
      << "always the speaker, which phone 1 lacks";
  cTapi other;
  other.PhoneIndex(2);
  EXPECT_EQ(other.PhoneOpen(), pf::PHONEERR_BADDEVICEID);
}

// The device and mode passed in are not used: a request to put the handset on hook switches the
// speaker to microphone and speaker, and the handset stays on hook.
TEST_F(Phone, HookSwitchIsAlwaysSpeakerToMicAndSpeaker) {
  ASSERT_EQ(tapi->PhoneOpen(), 0);
  EXPECT_EQ(tapi->PhoneSetHookSwitch(PHONEHOOKSWITCHDEV_HANDSET, PHONEHOOKSWITCHMODE_ONHOOK), 0)
      << "the request identifier is not reported";
  // The hook switch changes only when the request completes, so the simulated phone has to be
  // given time before its state is read.
  pf::RunFor(100ms);
  EXPECT_EQ(pf::sim::SimHookSwitchMode(0, pf::PHONEHOOKSWITCHDEV_SPEAKER), pf::PHONEHOOKSWITCHMODE_MICSPEAKER);
  EXPECT_EQ(pf::sim::SimHookSwitchMode(0, pf::PHONEHOOKSWITCHDEV_HANDSET), pf::PHONEHOOKSWITCHMODE_ONHOOK);
  EXPECT_TRUE(log.empty()) << "the reply and the phone state raise no event";
}

// The control does not need an open phone to make the call; the missing handle is reported as an
// error code.
TEST_F(Phone, HookSwitchWithoutAPhone) {
  EXPECT_EQ(tapi->PhoneSetHookSwitchX(0, 0), pf::PHONEERR_INVALPHONEHANDLE);
}

}  // namespace

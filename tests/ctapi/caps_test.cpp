// cTapi's device capabilities and identifiers.
#include <gtest/gtest.h>

#include "corvane/error.h"
#include "corvane/platform/sim_telephony.h"
#include "corvane/testing/faults.h"
#include "corvane/testing/reset.h"
#include "support/extra_devices.h"
#include "tests/ctapi/ctapi_fixture.h"

namespace {

using namespace corvane;
using corvane::testing::CTapiTest;
using corvane::testing::Narrow;
namespace pf = corvane::platform;
namespace faults = corvane::platform::faults;

class DevDetails : public CTapiTest {
 protected:
  void Configure(const std::string& name, pf::DWORD media) {
    pf::sim::SimTelephonyConfig config;
    config.lines[0].name = name;
    config.lines[0].mediaModes = media;
    config.lines[0].maxRate = 28800;
    config.lines.emplace_back();  // a second line, with the defaults
    pf::sim::ConfigureSimTelephony(config);
  }
  // A record as a caller might hand it in: every field set.
  static LineDevCap Filled() {
    // Because every flag starts as CtlTrue, one that reads CtlFalse afterwards must have been
    // written by the call, and one that is still CtlTrue where CtlFalse would be written was left
    // alone.
    LineDevCap d;
    d.MediaUnknown = d.MediaInteractivevoice = d.MediaAutomatedvoice = d.MediaDatamodem = CtlTrue;
    d.MediaG3fax = d.TapiCapability = d.Voice = d.MonitorDigits = d.GenerateDigits = CtlTrue;
    d.DeviceName = u"caller's";
    d.MaxRate = 1;
    return d;
  }
};

// 0x14 is 0x10 plus 0x04, the data modem and interactive voice bits, so those two flags stay true
// and the other three media flags must be cleared from the caller's CtlTrue.
TEST_F(DevDetails, NamedDeviceWithMediaModes0x14) {
  Configure("Front desk", 0x14);
  LineDevCap d = Filled();
  ASSERT_EQ(tapi->LineGetDevDetails(d), 0);
  EXPECT_EQ(Narrow(d.DeviceName), "Front desk");
  EXPECT_EQ(d.MediaUnknown, CtlFalse);
  EXPECT_EQ(d.MediaInteractivevoice, CtlTrue);
  EXPECT_EQ(d.MediaAutomatedvoice, CtlFalse);
  EXPECT_EQ(d.MediaDatamodem, CtlTrue);
  EXPECT_EQ(d.MediaG3fax, CtlFalse);
  EXPECT_EQ(d.TapiCapability, CtlTrue);
  EXPECT_EQ(d.MaxRate, 28800);
  EXPECT_EQ(d.MonitorDigits, CtlTrue);
  EXPECT_EQ(d.GenerateDigits, CtlTrue);
  EXPECT_EQ(d.Voice, CtlTrue) << "never written";
  EXPECT_EQ(tapi->NumOfLines(), 2);
}

// An empty device name is reported as "UNKNOWN", the same text a failed query leaves in the
// record.
TEST_F(DevDetails, UnnamedDeviceIsUnknown) {
  Configure("", pf::LINEMEDIAMODE_AUTOMATEDVOICE);
  LineDevCap d;
  ASSERT_EQ(tapi->LineGetDevDetails(d), 0);
  EXPECT_EQ(Narrow(d.DeviceName), "UNKNOWN");
  EXPECT_EQ(d.MediaAutomatedvoice, CtlTrue);
}

TEST_F(DevDetails, LeavesNoSessionOpen) {
  Configure("x", 8);
  faults::CallCount("lineInitialize");
  LineDevCap d;
  ASSERT_EQ(tapi->LineGetDevDetails(d), 0);
  tapi->LineIndex(9);
  ASSERT_NE(tapi->LineGetDevDetails(d), 0);
  EXPECT_EQ(faults::CallCount("lineInitialize"), 2);
  EXPECT_EQ(faults::CallCount("lineShutdown"), 2);
  EXPECT_EQ(tapi->IsLineOpen(), CtlFalse);
}

// What each failing step leaves in the record.
TEST_F(DevDetails, FailureAtEachStep) {
  // The name, rate and most flags are reset before the first step, so even a failed lineInitialize
  // leaves "UNKNOWN" and 0. TapiCapability is cleared only when version negotiation fails. By the
  // time lineGetAddressCaps is called the line's values have been copied, so its failure returns
  // an error together with a filled record.
  Configure("Front desk", 0x14);
  struct Case {
    const char* step;
    pf::LONG code;
    CtlBool tapiCapability;
    bool filled;
  } cases[] = {
      {"lineInitialize", pf::LINEERR_NOMEM, CtlTrue, false},  // the caller's value stays
      {"lineNegotiateAPIVersion", pf::LINEERR_INCOMPATIBLEAPIVERSION, CtlFalse, false},
      {"lineGetDevCaps", pf::LINEERR_NODRIVER, CtlTrue, false},
      {"lineGetAddressCaps", pf::LINEERR_INVALADDRESSID, CtlTrue, true},
  };
  for (const Case& c : cases) {
    // Each row needs a new record, since the call before it has overwritten the fields that this
    // row checks.
    LineDevCap d = Filled();
    faults::FailOnce(c.step, c.code);
    EXPECT_EQ(tapi->LineGetDevDetails(d), c.code) << c.step;
    EXPECT_EQ(d.TapiCapability, c.tapiCapability) << c.step;
    EXPECT_EQ(Narrow(d.DeviceName), c.filled ? "Front desk" : "UNKNOWN") << c.step;
    EXPECT_EQ(d.MediaInteractivevoice, c.filled ? CtlTrue : CtlFalse) << c.step;
    EXPECT_EQ(d.MaxRate, c.filled ? 28800 : 0) << c.step;
    EXPECT_EQ(d.MonitorDigits, c.filled ? CtlTrue : CtlFalse) << c.step;
    EXPECT_EQ(d.Voice, CtlTrue) << c.step;
  }
}

TEST_F(DevDetails, IdentifierBeyondTheCount) {
  // 0x3E has all five media bits set (0x20, 0x10, 0x08, 0x04 and 0x02), so flags that read false
  // below come from the reset at the start of the query and not from the modes of a configured
  // line.
  Configure("Front desk", 0x3E);
  tapi->LineIndex(2);
  LineDevCap d = Filled();
  EXPECT_EQ(tapi->LineGetDevDetails(d), pf::LINEERR_BADDEVICEID);
  EXPECT_EQ(d.TapiCapability, CtlFalse);
  EXPECT_EQ(Narrow(d.DeviceName), "UNKNOWN");
  EXPECT_EQ(d.MediaUnknown, CtlFalse);
  EXPECT_EQ(d.MediaInteractivevoice, CtlFalse);
  EXPECT_EQ(d.MediaAutomatedvoice, CtlFalse);
  EXPECT_EQ(d.MediaDatamodem, CtlFalse);
  EXPECT_EQ(d.MaxRate, 0);
  EXPECT_EQ(d.MonitorDigits, CtlFalse);
  EXPECT_EQ(d.GenerateDigits, CtlFalse);
  EXPECT_EQ(d.MediaG3fax, CtlTrue) << "kept from the caller";
  EXPECT_EQ(d.Voice, CtlTrue) << "kept from the caller";
}

TEST_F(DevDetails, TypesAndPropsStartFromAFreshRecord) {
  Configure("Desk", pf::LINEMEDIAMODE_G3FAX | pf::LINEMEDIAMODE_UNKNOWN);
  // Each variable starts as the opposite of what is expected, so every check proves that the call
  // wrote it. The same holds for the voice, monitor and generate flags further down.
  CtlBool unknown = CtlFalse, interactive = CtlTrue, automated = CtlTrue, modem = CtlTrue, fax = CtlFalse,
          capability = CtlFalse;
  ASSERT_EQ(tapi->LineGetDevDetailsTypes(unknown, interactive, automated, modem, fax, capability), 0);
  EXPECT_EQ(unknown, CtlTrue);
  EXPECT_EQ(interactive, CtlFalse);
  EXPECT_EQ(automated, CtlFalse);
  EXPECT_EQ(modem, CtlFalse);
  EXPECT_EQ(fax, CtlTrue);
  EXPECT_EQ(capability, CtlTrue);
  std::u16string name;
  std::int32_t rate = 0;
  CtlBool voice = CtlTrue, monitor = CtlFalse, generate = CtlFalse;
  ASSERT_EQ(tapi->LineGetDevDetailsProps(name, rate, voice, monitor, generate), 0);
  EXPECT_EQ(Narrow(name), "Desk");
  EXPECT_EQ(rate, 28800);
  EXPECT_EQ(voice, CtlFalse) << "always false";
  EXPECT_EQ(monitor, CtlTrue);
  EXPECT_EQ(generate, CtlTrue);
  tapi->LineIndex(5);
  // Set back to true so that the copy made after a failure can be seen. LineGetDevDetails leaves
  // the caller's MediaG3fax as it was in this case, while this method works on a record of its own
  // and so gives false.
  fax = CtlTrue;
  EXPECT_EQ(tapi->LineGetDevDetailsTypes(unknown, interactive, automated, modem, fax, capability),
            pf::LINEERR_BADDEVICEID);
  EXPECT_EQ(fax, CtlFalse) << "the fresh record's value, copied out whatever the result";
}

using DeviceIds = CTapiTest;

// The two extra inputs move the line's input from 1 to 3 while its output stays at 1. Without them
// both would be 1, and the WAVEINOUT check could not tell which of the two identifiers is
// returned.
TEST_F(DeviceIds, EveryClassOfTheOpenLine) {
  EXPECT_EQ(tapi->lineGetID(DEVICECLASS::WAVEOUT), pf::LINEERR_INVALLINEHANDLE) << "no line open";
  // Two more inputs from a source ranked before the lines: line 0's input
  // is then 3, its output 1.
  corvane::testing::ExtraDevices extra(0, 2, pf::kDefaultDevices + 1);
  pf::sim::SimTelephonyConfig config;
  // Gives the line a phone, so that the phone class has an identifier to return.
  config.lines[0].phoneId = 0;
  pf::sim::ConfigureSimTelephony(config);
  ASSERT_EQ(tapi->LineOpenX(0, 0), 0);
  EXPECT_EQ(tapi->lineGetID(DEVICECLASS::WAVEIN), 3);
  EXPECT_EQ(tapi->lineGetID(DEVICECLASS::WAVEOUT), 1);
  EXPECT_EQ(tapi->lineGetID(DEVICECLASS::WAVEINOUT), 3) << "the wave input of the pair";
  EXPECT_EQ(tapi->lineGetIDX(8), 0) << "the phone";
  EXPECT_EQ(tapi->lineGetID(DEVICECLASS::COMMDATA), 3) << "COM3";
  // A number that stands for no device class is answered with an error code; it does not throw.
  EXPECT_EQ(tapi->lineGetIDX(3), pf::LINEERR_INVALDEVICECLASS);
  EXPECT_EQ(tapi->lineGetIDX(-1), pf::LINEERR_INVALDEVICECLASS);
}

// The number is whatever follows "COM", and all of it must be digits: COM12 gives 12, but COM7X
// does not give 7. A name that yields no number makes lineGetID throw Error, where other failures
// of the method return a code.
TEST_F(DeviceIds, PortNames) {
  struct Case {
    const char* port;
    std::int32_t expected;  // -1: the name does not form a number
  } cases[] = {{"COM12", 12}, {"COM3", 3}, {"COM7X", -1}, {"LPT", -1}, {"COMX", -1}, {"COM", -1}};
  for (const Case& c : cases) {
    // Each name gets a fresh platform and a new control, so no open line or port is carried over
    // from the row before.
    pf::ResetPlatform();
    pf::sim::SimTelephonyConfig config;
    config.lines[0].portName = c.port;
    pf::sim::ConfigureSimTelephony(config);
    cTapi control;
    ASSERT_EQ(control.LineOpenX(0, 0), 0);
    if (c.expected >= 0)
      EXPECT_EQ(control.lineGetID(DEVICECLASS::COMMDATA), c.expected) << c.port;
    else
      EXPECT_THROW(control.lineGetID(DEVICECLASS::COMMDATA), Error) << c.port;
  }
}

}  // namespace

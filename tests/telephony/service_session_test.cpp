// The telephony service's sessions, device queries, records and delivery.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sim_telephony.h"
#include "corvane/platform/tapi.h"
#include "corvane/testing/faults.h"
#include "corvane/testing/reset.h"
#include "support/extra_devices.h"
#include "support/platform_fixture.h"
#include "tests/telephony/tapi_recorder.h"

namespace {

using namespace std::chrono_literals;

using namespace corvane::platform;
using corvane::testing::TapiRecorder;

// Exercises the telephony service through its C interface: sessions, version negotiation, device
// records, device identifiers, dialogs, injected faults and message delivery. A test usually sets
// the simulated configuration first, then gets a session from Initialize and a line from Open, and
// checks result codes and filled records. Messages go to the recorder's callback while RunFor runs
// the loop, so a test must let time pass before it reads them. Handles depend on one another:
// closing the session also ends the lines opened through it.
class TapiService : public corvane::testing::PlatformTest {
 protected:
  // The device count is always taken into a local, so callers that don't need it can leave the
  // pointer out. A failure is recorded without stopping the test, since gtest's ASSERT macros
  // can't be used in a function that returns a value.
  HLINEAPP Initialize(DWORD* count = nullptr) {
    HLINEAPP app = 0;
    DWORD n = 0;
    EXPECT_EQ(lineInitialize(&app, 0, TapiRecorder::Callback, "test", &n), 0);
    if (count) *count = n;
    return app;
  }
  // Opens as owner for automated voice, a combination the default line accepts. The instance value
  // comes back with the messages for this line, so a test that checks it passes a number of its
  // own instead of the default 7.
  HLINE Open(HLINEAPP app, DWORD device = 0, CallbackInstance instance = 7) {
    HLINE line = 0;
    EXPECT_EQ(lineOpen(app, device, &line, TAPI_VERSION_1_4, 0, instance, LINECALLPRIVILEGE_OWNER,
                       LINEMEDIAMODE_AUTOMATEDVOICE, nullptr),
              0);
    return line;
  }
  TapiRecorder recorder;
};

TEST_F(TapiService, DefaultConfigurationHasOneLineAndOnePhone) {
  DWORD lines = 0;
  Initialize(&lines);
  EXPECT_EQ(lines, 1u);
  HPHONEAPP papp = 0;
  DWORD phones = 0;
  ASSERT_EQ(phoneInitialize(&papp, 0, TapiRecorder::Callback, "", &phones), 0);
  EXPECT_EQ(phones, 1u);
}

TEST_F(TapiService, ConfiguredDeviceCounts) {
  // The configuration starts out with one line, so resize adds two more with default settings.
  sim::SimTelephonyConfig config;
  config.lines.resize(3);
  config.phones.clear();
  // This has to come before Initialize, because the count under test is the one lineInitialize
  // hands back.
  sim::ConfigureSimTelephony(config);
  DWORD lines = 0;
  Initialize(&lines);
  EXPECT_EQ(lines, 3u);
}

// The caller offers a range of versions and the service picks one inside it. The high word is the
// major and the low word the minor version, so 0x00010000 to 0x00020000 means 1.0 to 2.0.
TEST_F(TapiService, NegotiationChecksDeviceAndVersion) {
  HLINEAPP app = Initialize();
  DWORD version = 0;
  LINEEXTENSIONID ext{};
  EXPECT_EQ(lineNegotiateAPIVersion(app, 0, TAPI_VERSION_1_4, TAPI_VERSION_1_4, &version, &ext), 0);
  EXPECT_EQ(version, TAPI_VERSION_1_4);
  // A range wider than one version still yields 1.4, not the upper end the caller offered.
  EXPECT_EQ(lineNegotiateAPIVersion(app, 0, 0x00010000, 0x00020000, &version, &ext), 0);
  EXPECT_EQ(version, TAPI_VERSION_1_4);
  // The default configuration has a single line with the id 0, so 1 is the first id out of range.
  EXPECT_EQ(lineNegotiateAPIVersion(app, 1, TAPI_VERSION_1_4, TAPI_VERSION_1_4, &version, &ext),
            LINEERR_BADDEVICEID);
  // The range 2.0 to 3.0 lies wholly above 1.4, so there is no version to agree on.
  EXPECT_EQ(lineNegotiateAPIVersion(app, 0, 0x00020000, 0x00030000, &version, &ext),
            LINEERR_INCOMPATIBLEAPIVERSION);
  EXPECT_EQ(lineNegotiateAPIVersion(app + 1, 0, TAPI_VERSION_1_4, TAPI_VERSION_1_4, &version, &ext),
            LINEERR_INVALAPPHANDLE);
}

// Ownership needs a media mode the line supports, while NONE and MONITOR are accepted with no
// media mode at all. NONE can't be combined with another privilege, and a privilege value of zero
// is refused rather than read as NONE.
TEST_F(TapiService, OpenChecksPrivilegesAndMediaModes) {
  HLINEAPP app = Initialize();
  HLINE line = 0;
  struct Case {
    DWORD privileges, media;
    LONG expected;
  } cases[] = {
      {LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_AUTOMATEDVOICE, 0},
      {LINECALLPRIVILEGE_OWNER | LINECALLPRIVILEGE_MONITOR, LINEMEDIAMODE_INTERACTIVEVOICE, 0},
      {LINECALLPRIVILEGE_NONE, 0, 0},
      {LINECALLPRIVILEGE_MONITOR, 0, 0},
      {LINECALLPRIVILEGE_OWNER, 0, LINEERR_INVALMEDIAMODE},
      {LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_G3FAX, LINEERR_INVALMEDIAMODE},
      {LINECALLPRIVILEGE_NONE | LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_AUTOMATEDVOICE, LINEERR_INVALPRIVSELECT},
      {0, LINEMEDIAMODE_AUTOMATEDVOICE, LINEERR_INVALPRIVSELECT},
  };
  // Lines opened by earlier cases stay open, so the table also relies on one device accepting
  // several opens, two of them as owner.
  for (const Case& c : cases)
    EXPECT_EQ(lineOpen(app, 0, &line, TAPI_VERSION_1_4, 0, 1, c.privileges, c.media, nullptr), c.expected)
        << c.privileges << "/" << c.media;
  EXPECT_EQ(lineOpen(app, 5, &line, TAPI_VERSION_1_4, 0, 1, LINECALLPRIVILEGE_OWNER, 8, nullptr),
            LINEERR_BADDEVICEID);
  // The device is valid here, so the version 2.0 is what gets the call refused.
  EXPECT_EQ(lineOpen(app, 0, &line, 0x00020000, 0, 1, LINECALLPRIVILEGE_OWNER, 8, nullptr),
            LINEERR_INCOMPATIBLEAPIVERSION);
}

// A handle stops working as soon as it is closed, either directly or through its session. Using it
// again must give an error instead of a second success.
TEST_F(TapiService, ClosedAndShutDownHandlesAreRefused) {
  HLINEAPP app = Initialize();
  HLINE line = Open(app);
  EXPECT_EQ(lineClose(line), 0);
  EXPECT_EQ(lineClose(line), LINEERR_INVALLINEHANDLE);
  EXPECT_EQ(lineClose(0), LINEERR_INVALLINEHANDLE);
  // Left open on purpose: the shutdown below has to close it without a lineClose from the host.
  HLINE second = Open(app);
  EXPECT_EQ(lineShutdown(app), 0);
  EXPECT_EQ(lineClose(second), LINEERR_INVALLINEHANDLE) << "shutdown closes the session's lines";
  EXPECT_EQ(lineShutdown(app), LINEERR_INVALAPPHANDLE);
}

// Variable data such as the name goes behind the fixed part, and the record gives its place as an
// offset from its own start, not as a pointer.
TEST_F(TapiService, DevCapsPlacesTheNameAfterTheFixedPart) {
  sim::SimTelephonyConfig config;
  config.lines[0].name = "Front desk";
  config.lines[0].maxRate = 9600;
  config.lines[0].mediaModes = LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_DATAMODEM;
  sim::ConfigureSimTelephony(config);
  HLINEAPP app = Initialize();
  // The char area needs no alignment, so it begins right at byte 240 and forms one block with the
  // record. The two parts hold 240 + 2001 = 2241 bytes.
  struct {
    LINEDEVCAPS fixed;
    char area[2001];
  } caps{};
  // The caller states the capacity before the call, and the service must leave the value as it
  // was. sizeof caps could be larger than 2241 because of tail padding.
  caps.fixed.dwTotalSize = 2241;
  ASSERT_EQ(lineGetDevCaps(app, 0, TAPI_VERSION_1_4, 0, &caps.fixed), 0);
  EXPECT_EQ(caps.fixed.dwTotalSize, 2241u);
  EXPECT_GE(caps.fixed.dwLineNameOffset, sizeof(LINEDEVCAPS));
  // "Front desk" has ten characters, and the terminating zero makes eleven.
  EXPECT_EQ(caps.fixed.dwLineNameSize, 11u) << "the name with its terminating zero";
  EXPECT_STREQ(reinterpret_cast<const char*>(&caps) + caps.fixed.dwLineNameOffset, "Front desk");
  EXPECT_EQ(caps.fixed.dwMaxRate, 9600u);
  EXPECT_EQ(caps.fixed.dwMediaModes, LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_DATAMODEM);
  // Equal sizes tell the caller that nothing was left out for lack of room.
  EXPECT_EQ(caps.fixed.dwNeededSize, caps.fixed.dwUsedSize);
  EXPECT_LE(caps.fixed.dwUsedSize, 2241u);
}

// A record that holds just the fixed part is no error. The call succeeds, leaves the name out and
// reports a larger dwNeededSize, so a host can allocate that much and ask again.
TEST_F(TapiService, RecordWithoutRoomReportsTheSizeItNeeds) {
  HLINEAPP app = Initialize();
  LINEDEVCAPS caps{};
  caps.dwTotalSize = sizeof(LINEDEVCAPS);
  ASSERT_EQ(lineGetDevCaps(app, 0, TAPI_VERSION_1_4, 0, &caps), 0);
  EXPECT_EQ(caps.dwUsedSize, sizeof(LINEDEVCAPS));
  EXPECT_GT(caps.dwNeededSize, sizeof(LINEDEVCAPS));
  // Size and offset are both zero for a part that was left out, so a reader must check the size
  // before following the offset.
  EXPECT_EQ(caps.dwLineNameSize, 0u);
  EXPECT_EQ(caps.dwLineNameOffset, 0u);
  EXPECT_NE(caps.dwLineStates, 0u) << "the fixed part is filled all the same";
}

// One byte less than the fixed part is already too small, which for LINEDEVCAPS means 239 of 240.
// The line and phone functions report this with error codes of their own.
TEST_F(TapiService, RecordsSmallerThanTheirFixedPartAreRefused) {
  HLINEAPP app = Initialize();
  HLINE line = Open(app);
  LINEDEVCAPS caps{};
  caps.dwTotalSize = sizeof(LINEDEVCAPS) - 1;
  EXPECT_EQ(lineGetDevCaps(app, 0, TAPI_VERSION_1_4, 0, &caps), LINEERR_STRUCTURETOOSMALL);
  LINEADDRESSCAPS address{};
  address.dwTotalSize = sizeof(LINEADDRESSCAPS) - 4;
  EXPECT_EQ(lineGetAddressCaps(app, 0, 0, TAPI_VERSION_1_4, 0, &address), LINEERR_STRUCTURETOOSMALL);
  VARSTRING id{};
  id.dwTotalSize = sizeof(VARSTRING) - 1;
  EXPECT_EQ(lineGetID(line, 0, 0, LINECALLSELECT_LINE, &id, "wave/out"), LINEERR_STRUCTURETOOSMALL);
  HPHONEAPP papp = 0;
  DWORD phones = 0;
  ASSERT_EQ(phoneInitialize(&papp, 0, TapiRecorder::Callback, "", &phones), 0);
  PHONECAPS phone{};
  phone.dwTotalSize = sizeof(PHONECAPS) - 1;
  EXPECT_EQ(phoneGetDevCaps(papp, 0, TAPI_VERSION_1_4, 0, &phone), PHONEERR_STRUCTURETOOSMALL);
}

TEST_F(TapiService, DeviceIdentifiersOfTheLine) {
  // The line's wave devices get their ids in the table: after the default
  // pair, one more output from a source ranked before the lines, and the
  // pairs of lines 0 and 1.
  corvane::testing::ExtraDevices extra(1, 0, kDefaultDevices + 1);
  // The last of three lines is used, so its ids differ from the device number and from each other.
  sim::SimTelephonyConfig config = sim::SimTelephonyConfig::WithLines(3);
  config.lines[2].portName = "COM12";
  sim::ConfigureSimTelephony(config);
  HLINE line = Open(Initialize(), 2);
  struct {
    VARSTRING fixed;
    unsigned char area[64];
  } id{};
  // Clears the whole block before asking, so a value left from the previous class can't pass for a
  // new answer. The clearing also wipes dwTotalSize, which therefore has to be set again each
  // time.
  auto ask = [&](const char* deviceClass) {
    std::memset(&id, 0, sizeof id);
    id.fixed.dwTotalSize = sizeof id;
    return lineGetID(line, 0, 0, LINECALLSELECT_LINE, &id.fixed, deviceClass);
  };
  // Copies the bytes out because the area is a plain byte array. Positions count from the start of
  // the area, which is right as long as dwStringOffset equals sizeof(VARSTRING), as checked below.
  auto number = [&](std::size_t at) {
    DWORD v;
    std::memcpy(&v, id.area + at, 4);
    return v;
  };
  ASSERT_EQ(ask("wave/in"), 0);
  EXPECT_EQ(id.fixed.dwStringOffset, sizeof(VARSTRING));
  EXPECT_EQ(id.fixed.dwStringFormat, STRINGFORMAT_BINARY);
  EXPECT_EQ(number(0), 3u);
  ASSERT_EQ(ask("WAVE/OUT"), 0) << "class names are not case-sensitive";
  EXPECT_EQ(number(0), 4u);
  ASSERT_EQ(ask("wave/in/out"), 0);
  // The combined class returns two four-byte ids, input first.
  EXPECT_EQ(id.fixed.dwStringSize, 8u);
  EXPECT_EQ(number(0), 3u);
  EXPECT_EQ(number(4), 4u);
  ASSERT_EQ(ask("tapi/phone"), 0);
  EXPECT_EQ(number(0), 0u);
  ASSERT_EQ(ask("comm/datamodem/portname"), 0);
  EXPECT_EQ(id.fixed.dwStringFormat, STRINGFORMAT_ASCII);
  EXPECT_STREQ(reinterpret_cast<const char*>(id.area), "COM12");
  EXPECT_EQ(ask(""), LINEERR_INVALDEVICECLASS);
  EXPECT_EQ(ask("video/out"), LINEERR_INVALDEVICECLASS);
  EXPECT_EQ(lineGetID(line, 0, 0, 3, &id.fixed, "wave/in"), LINEERR_INVALCALLSELECT);
  EXPECT_EQ(lineGetID(0, 0, 0, LINECALLSELECT_LINE, &id.fixed, "wave/in"), LINEERR_INVALLINEHANDLE);
}

// The combined class needs both halves, so a line without an input loses "wave/in/out" as well as
// "wave/in".
TEST_F(TapiService, LineWithoutAWaveDeviceHasNoSuchClass) {
  sim::SimTelephonyConfig config;
  config.lines[0].waveInDevice = false;
  sim::ConfigureSimTelephony(config);
  HLINE line = Open(Initialize());
  struct {
    VARSTRING fixed;
    unsigned char area[16];
  } id{};
  id.fixed.dwTotalSize = sizeof id;
  EXPECT_EQ(lineGetID(line, 0, 0, LINECALLSELECT_LINE, &id.fixed, "wave/in"), LINEERR_INVALDEVICECLASS);
  EXPECT_EQ(lineGetID(line, 0, 0, LINECALLSELECT_LINE, &id.fixed, "wave/in/out"), LINEERR_INVALDEVICECLASS);
}

// An unsupported state makes the request fail instead of being dropped silently. Line and address
// states are checked as separate masks with separate errors, so the last call fails although its
// line mask is empty.
TEST_F(TapiService, StatusMessagesOnlyForStatesTheDeviceReports) {
  HLINE line = Open(Initialize());
  EXPECT_EQ(lineSetStatusMessages(line, LINEDEVSTATE_RINGING, 0), 0);
  EXPECT_EQ(lineSetStatusMessages(line, LINEDEVSTATE_BATTERY, 0), LINEERR_INVALLINESTATE);
  EXPECT_EQ(lineSetStatusMessages(line, 0, 0x1000), LINEERR_INVALADDRESSSTATE);
}

TEST_F(TapiService, LocationAndDialogsAnswerAsConfigured) {
  // The buffers start full of x without a gap, so the string comparisons also prove that the
  // service writes its own terminating zero.
  char country[8] = "xxxxxxx", city[8] = "xxxxxxx";
  ASSERT_EQ(tapiGetLocationInfo(country, city), 0);
  EXPECT_STREQ(country, "1");
  EXPECT_STREQ(city, "425");

  sim::SimTelephonyConfig config;
  config.location.countryCode = "1234567890";
  config.dialogs.configDialogResult = LINEERR_OPERATIONFAILED;
  sim::ConfigureSimTelephony(config);
  ASSERT_EQ(tapiGetLocationInfo(country, city), 0);
  // Eight bytes hold seven characters and the zero, so "1234567890" is cut after the 7.
  EXPECT_STREQ(country, "1234567") << "at most seven characters fit the buffer";
  // The configured result is returned, and the dialog still counts as shown.
  EXPECT_EQ(lineConfigDialog(0, 0, "tapi/line"), LINEERR_OPERATIONFAILED);
  // An unknown device is refused before any dialog appears. That is why the count below stays at 1
  // and the last class is still "tapi/line".
  EXPECT_EQ(lineConfigDialog(1, 0, ""), LINEERR_BADDEVICEID);
  EXPECT_EQ(sim::SimDialogHistory().configShown, 1);
  EXPECT_EQ(sim::SimDialogHistory().lastConfigClass, "tapi/line");
  EXPECT_EQ(lineTranslateDialog(0, 0, TAPI_VERSION_1_4, 0, nullptr), 0);
  EXPECT_EQ(sim::SimDialogHistory().translateShown, 1);

  config.location.configured = false;
  // Changing the local configuration has no effect on the service until it is handed over again.
  sim::ConfigureSimTelephony(config);
  EXPECT_EQ(tapiGetLocationInfo(country, city), TAPIERR_REQUESTFAILED);
}

// Checks both directions: the four configured lines go back to one, and the session opened before
// the reset is gone.
TEST_F(TapiService, ResetRestoresTheDefaultConfiguration) {
  sim::SimTelephonyConfig config;
  config.lines.resize(4);
  sim::ConfigureSimTelephony(config);
  HLINEAPP app = Initialize();
  ResetPlatform();
  DWORD lines = 0;
  Initialize(&lines);
  EXPECT_EQ(lines, 1u);
  // A new session exists by now, so this also shows that its handle doesn't repeat the old number.
  EXPECT_EQ(lineShutdown(app), LINEERR_INVALAPPHANDLE) << "sessions do not survive a reset";
}

// Every service function answers with the injected result when its fault
// is armed, before it looks at its arguments.
TEST_F(TapiService, FaultInjectionReachesEveryFunction) {
  constexpr LONG kInjected = LINEERR_OPERATIONFAILED;
  // The name is both the key under which the fault is armed and the text shown on failure, so it
  // must match the service function exactly. std::function gives calls with different parameters
  // one common shape.
  struct Case {
    const char* name;
    std::function<LONG()> call;
  };
  HLINEAPP a = 0;
  HPHONEAPP pa = 0;
  DWORD d = 0;
  HLINE l = 0;
  HCALL c = 0;
  HPHONE p = 0;
  LINEEXTENSIONID e{};
  char buf[8];
  // The lambdas capture the variables by reference and run in table order. The handle that
  // lineInitialize writes on its second, uninjected call is therefore the one lineShutdown
  // receives next.
  const Case cases[] = {
      {"lineInitialize", [&] { return lineInitialize(&a, 0, TapiRecorder::Callback, "", &d); }},
      {"lineShutdown", [&] { return lineShutdown(a); }},
      {"lineNegotiateAPIVersion", [&] { return lineNegotiateAPIVersion(a, 0, 0, 0, &d, &e); }},
      {"lineOpen", [&] { return lineOpen(a, 0, &l, 0, 0, 0, 0, 0, nullptr); }},
      {"lineClose", [&] { return lineClose(l); }},
      {"lineGetDevCaps", [&] { return lineGetDevCaps(a, 0, 0, 0, nullptr); }},
      {"lineGetAddressCaps", [&] { return lineGetAddressCaps(a, 0, 0, 0, 0, nullptr); }},
      {"lineSetStatusMessages", [&] { return lineSetStatusMessages(l, 0, 0); }},
      {"lineGetCallInfo", [&] { return lineGetCallInfo(c, nullptr); }},
      {"lineGetID", [&] { return lineGetID(l, 0, c, 1, nullptr, nullptr); }},
      {"lineMakeCall", [&] { return lineMakeCall(l, &c, "1", 0, nullptr); }},
      {"lineAnswer", [&] { return lineAnswer(c, nullptr, 0); }},
      {"lineDrop", [&] { return lineDrop(c, nullptr, 0); }},
      {"lineHold", [&] { return lineHold(c); }},
      {"lineUnhold", [&] { return lineUnhold(c); }},
      {"lineDeallocateCall", [&] { return lineDeallocateCall(c); }},
      {"lineGenerateDigits", [&] { return lineGenerateDigits(c, 2, "1", 0); }},
      {"lineMonitorDigits", [&] { return lineMonitorDigits(c, 2); }},
      {"lineSetTerminal", [&] { return lineSetTerminal(l, 0, c, 1, 128, 2, 1); }},
      {"lineSetCallPrivilege", [&] { return lineSetCallPrivilege(c, 4); }},
      {"lineHandoff", [&] { return lineHandoff(c, "", 32); }},
      {"lineTranslateDialog", [&] { return lineTranslateDialog(0, 0, 0, 0, nullptr); }},
      {"lineConfigDialog", [&] { return lineConfigDialog(0, 0, ""); }},
      {"tapiGetLocationInfo", [&] { return tapiGetLocationInfo(buf, buf); }},
      {"phoneInitialize", [&] { return phoneInitialize(&pa, 0, TapiRecorder::Callback, "", &d); }},
      {"phoneShutdown", [&] { return phoneShutdown(pa); }},
      {"phoneNegotiateAPIVersion", [&] { return phoneNegotiateAPIVersion(pa, 0, 0, 0, &d, &e); }},
      {"phoneOpen", [&] { return phoneOpen(pa, 0, &p, 0, 0, 0, 0); }},
      {"phoneClose", [&] { return phoneClose(p); }},
      {"phoneGetDevCaps", [&] { return phoneGetDevCaps(pa, 0, 0, 0, nullptr); }},
      {"phoneSetStatusMessages", [&] { return phoneSetStatusMessages(p, 0, 0, 0); }},
      {"phoneSetHookSwitch", [&] { return phoneSetHookSwitch(p, 2, 8); }},
      {"phoneGetHookSwitch", [&] { return phoneGetHookSwitch(p, &d); }},
  };
  // The loop's c hides the call handle of the same name, but the lambdas were bound to the outer
  // one and still use it.
  for (const Case& c : cases) {
    // Arms a single failure. The first call uses it up, and the second must return something else,
    // whether success or an ordinary argument error.
    faults::FailOnce(c.name, kInjected);
    EXPECT_EQ(c.call(), kInjected) << c.name;
    EXPECT_NE(c.call(), kInjected) << c.name << " fails once only";
  }
}

TEST_F(TapiService, MessagesArriveOnTheSessionThreadFromItsLoop) {
  HLINEAPP app = Initialize();
  // A value other than the helper's default 7 proves that the message carries the instance given
  // to this open.
  HLINE line = Open(app, 0, 42);
  ASSERT_EQ(lineSetStatusMessages(line, LINEDEVSTATE_RINGING, 0), 0);
  sim::FarEnd far(0);
  far.OfferCall(Clock::Now() + 1s, {LINECALLPARTYID_ADDRESS, "5551234", ""});
  far.Ring(Clock::Now() + 2s);
  // Stops at 1.5 s, between the offer at 1 s and the ring at 2 s.
  RunFor(1500ms);
  ASSERT_EQ(recorder.Of(LINE_CALLSTATE).size(), 1u);
  const auto offer = recorder.Of(LINE_CALLSTATE)[0];
  EXPECT_EQ(offer.p1, LINECALLSTATE_OFFERING);
  EXPECT_EQ(offer.p3, LINECALLPRIVILEGE_OWNER);
  EXPECT_EQ(offer.instance, 42u);
  EXPECT_EQ(offer.thread, CurrentThreadId());
  // The offer was scheduled one second after the start, and the exact match works because the
  // test's clock starts at zero.
  EXPECT_EQ(offer.at, TimePoint(1s));
  // Moves on to 2.5 s, past the ring.
  RunFor(1s);
  ASSERT_EQ(recorder.Of(LINE_LINEDEVSTATE).size(), 1u);
  // Line state messages carry the line handle, whereas call state messages carry the handle of the
  // call.
  EXPECT_EQ(recorder.Of(LINE_LINEDEVSTATE)[0].hDevice, line);
}

}  // namespace

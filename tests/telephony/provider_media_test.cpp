// A provider other than the embedded one: its lines' media side reaches the
// wave device table, lineGetID reports the ids those devices got, the
// embedded far end leaves it alone, and a reset brings the default back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "corvane/platform/sim_telephony.h"
#include "corvane/platform/tapi.h"
#include "corvane/platform/wave_device.h"
#include "corvane/testing/reset.h"
#include "platform/telephony/provider.h"
#include "support/extra_devices.h"
#include "support/platform_fixture.h"
#include "tests/telephony/tapi_recorder.h"

namespace {

using namespace corvane::platform;
using namespace corvane::platform::telephony;
using corvane::testing::SilentDevice;
using corvane::testing::SilentInput;
using corvane::testing::TapiRecorder;

// Two lines; line 0 has a wave pair, line 1 gets its output only when the
// test says so. Everything else is refused.
class TwoLineProvider final : public TelephonyProvider {
 public:
  // Keeps a reference to the event sink, through which the test later announces a change of
  // devices.
  explicit TwoLineProvider(ProviderEvents& events) : events(events) {}
  DWORD LineCount() const override { return 2; }
  DWORD PhoneCount() const override { return 0; }
  LineDescription DescribeLine(DWORD line) const override {
    LineDescription d;
    d.name = line == 0 ? "Trunk A" : "Trunk B";
    d.mediaModes = LINEMEDIAMODE_INTERACTIVEVOICE;
    d.lineStates = LINEDEVSTATE_RINGING;
    return d;
  }
  PhoneDescription DescribePhone(DWORD) const override { return {}; }
  LineMedia LineMediaDevices(DWORD line) const override {
    if (line == 0) return {lineIn, lineOut};
    return {nullptr, secondOut};
  }
  // Refuses every class, so the wave ids that the tests get back cannot come from here; they rest
  // on the devices given by `LineMediaDevices`.
  LONG LineDeviceId(DWORD, std::string_view, std::string&, DWORD&) const override { return LINEERR_INVALDEVICECLASS; }
  LONG MakeCall(RequestId, DWORD, std::string_view, ProviderCallId&) override { return LINEERR_OPERATIONUNAVAIL; }
  LONG Answer(RequestId, ProviderCallId) override { return LINEERR_OPERATIONUNAVAIL; }
  LONG Drop(RequestId, ProviderCallId) override { return LINEERR_OPERATIONUNAVAIL; }
  LONG Hold(RequestId, ProviderCallId) override { return LINEERR_OPERATIONUNAVAIL; }
  LONG Unhold(RequestId, ProviderCallId) override { return LINEERR_OPERATIONUNAVAIL; }
  LONG SetTerminal(RequestId, DWORD, DWORD, DWORD, bool) override { return LINEERR_OPERATIONUNAVAIL; }
  LONG GenerateDigits(ProviderCallId, DWORD, std::string_view, DWORD) override { return LINEERR_OPERATIONUNAVAIL; }
  void ReleaseCall(ProviderCallId) override {}
  LONG SetHookSwitch(RequestId, DWORD, DWORD, DWORD) override { return PHONEERR_OPERATIONUNAVAIL; }
  DWORD OffHookDevices(DWORD) const override { return 0; }
  LONG LocationInfo(std::string&, std::string&) const override { return TAPIERR_REQUESTFAILED; }
  LONG TranslateDialog(DWORD, std::string_view) override { return LINEERR_OPERATIONUNAVAIL; }
  LONG ConfigDialog(DWORD, std::string_view) override { return LINEERR_OPERATIONUNAVAIL; }

  ProviderEvents& events;
  std::shared_ptr<WaveInBackend> lineIn = std::make_shared<SilentInput>("Trunk A In");
  std::shared_ptr<WaveOutBackend> lineOut = std::make_shared<SilentDevice>("Trunk A Out");
  // Starts out null and is filled by the test while the provider is installed.
  std::shared_ptr<WaveOutBackend> secondOut;
};

class ProviderMedia : public corvane::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // Must follow the base SetUp, because a reset puts the embedded provider back.
    InstallTelephonyProvider([this](ProviderEvents& events) {
      auto p = std::make_unique<TwoLineProvider>(events);
      // A borrowed pointer: ownership goes to the platform with the return, so it is good only
      // while this provider stays installed.
      provider = p.get();
      return p;
    });
  }
  // lineGetID's answer for the class on the open line, or its error as a
  // negative number.
  std::int64_t IdOf(HLINE line, const char* deviceClass) {
    // A VARSTRING is followed in memory by its variable data, so the extra area directly after the
    // record gives the id a place to land.
    struct {
      VARSTRING fixed;
      unsigned char area[16];
    } id{};
    // The total has to include the area, since it tells `lineGetID` how much room there is.
    id.fixed.dwTotalSize = sizeof id;
    // TAPI errors are negative and device ids are not, so one signed 64-bit result can carry
    // either without confusion.
    if (LONG r = lineGetID(line, 0, 0, LINECALLSELECT_LINE, &id.fixed, deviceClass)) return r;
    DWORD value = 0;
    // Copied bytewise, because the area is a plain byte array with no alignment for a DWORD.
    std::memcpy(&value, id.area, sizeof value);
    return value;
  }
  std::string OutName(std::uint32_t id) {
    WAVEOUTCAPSA caps{};
    EXPECT_EQ(waveOutGetDevCapsA(id, &caps, sizeof caps), MMSYSERR_NOERROR);
    return caps.szPname;
  }
  TwoLineProvider* provider = nullptr;
  TapiRecorder recorder;
};

// Follows the devices from the provider into the wave table and back out through `lineGetID`,
// before and after the provider's set of devices changes.
TEST_F(ProviderMedia, TheProvidersLinesBringTheirWaveDevicesAndLineGetIdFindsThem) {
  HLINEAPP app = 0;
  DWORD lines = 0;
  ASSERT_EQ(lineInitialize(&app, 0, TapiRecorder::Callback, "test", &lines), 0);
  EXPECT_EQ(lines, 2u);
  HLINE a = 0, b = 0;
  // Opened without any call privilege, as the handles serve only to ask for device ids.
  ASSERT_EQ(lineOpen(app, 0, &a, TAPI_VERSION_1_4, 0, 1, LINECALLPRIVILEGE_NONE, 0, nullptr), 0);
  ASSERT_EQ(lineOpen(app, 1, &b, TAPI_VERSION_1_4, 0, 2, LINECALLPRIVILEGE_NONE, 0, nullptr), 0);
  EXPECT_EQ(waveOutGetNumDevs(), 2u) << "the default output and trunk A's";
  EXPECT_EQ(waveInGetNumDevs(), 2u);
  // Id 0 belongs to the default device, so trunk A's pair comes next, as 1 in each direction.
  EXPECT_EQ(IdOf(a, "wave/out"), 1);
  EXPECT_EQ(IdOf(a, "wave/in"), 1);
  EXPECT_EQ(OutName(1), "Trunk A Out");
  // Trunk B has neither device yet, so both the single class and the combined one are refused.
  EXPECT_EQ(IdOf(b, "wave/out"), LINEERR_INVALDEVICECLASS);
  EXPECT_EQ(IdOf(b, "wave/in/out"), LINEERR_INVALDEVICECLASS);

  // The provider's lines change: the table is built again with them.
  provider->secondOut = std::make_shared<SilentDevice>("Trunk B Out");
  // Setting the pointer alone tells the platform nothing; this event makes it ask the provider
  // again.
  provider->events.LineDevicesChanged();
  EXPECT_EQ(waveOutGetNumDevs(), 3u);
  // The new output follows the default at 0 and trunk A's at 1, whose id is therefore unchanged.
  EXPECT_EQ(IdOf(b, "wave/out"), 2);
  EXPECT_EQ(OutName(2), "Trunk B Out");
  // Only an output was added, so the input class is still refused.
  EXPECT_EQ(IdOf(b, "wave/in"), LINEERR_INVALDEVICECLASS);
  EXPECT_EQ(lineShutdown(app), 0);
}

// The far end belongs to the embedded provider. With another one installed its calls must come to
// nothing, and using it must not swap providers.
TEST_F(ProviderMedia, TheEmbeddedFarEndLeavesAnotherProviderAlone) {
  const sim::FarEnd far(0);
  far.OfferCall(Clock::Now(), {});
  // Gives an offered call time to show up, so that the checks below do not pass merely because the
  // loop never ran.
  RunFor(std::chrono::milliseconds(50));
  EXPECT_FALSE(far.AudioConnected());
  EXPECT_EQ(far.CallState(), 0u);
  EXPECT_EQ(sim::CurrentSimTelephonyConfig().lines.size(), 1u) << "the default, answered without installing it";
  HLINEAPP app = 0;
  DWORD lines = 0;
  ASSERT_EQ(lineInitialize(&app, 0, TapiRecorder::Callback, "test", &lines), 0);
  EXPECT_EQ(lines, 2u) << "still the test's provider";
  EXPECT_EQ(OutName(1), "Trunk A Out");
  // Replaces the test's provider, so `provider` must not be used from here on.
  ResetPlatform();
  EXPECT_EQ(OutName(1), "Corvane Line 0 Out") << "a reset installs the embedded provider again";
}

}  // namespace

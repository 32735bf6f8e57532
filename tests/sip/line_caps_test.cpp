// What a SIP line says of itself through cTapi: its name, media and rate,
// and its wave devices, which lineGetID names and which take the line's
// 8 kHz 16-bit mono as it is.
#include <gtest/gtest.h>

#include "corvane/platform/wave_device.h"
#include "platform/wavedev/wave_format.h"
#include "tests/sip/sip_line_fixture.h"

namespace {

namespace pf = corvane::platform;
using corvane::CtlTrue;
using corvane::DEVICECLASS;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class SipLineCaps : public corvane::testing::SipLineTest {};

// The ids that lineGetID returns are used for everything that follows, so the names, channel count
// and formats checked are those of the devices a host would reach through the line.
TEST_F(SipLineCaps, DetailsAndWaveDevicesAreTheLinesOwn) {
  corvane::LineDevCap caps;
  // Zero is success here; the fields below mean nothing if the call failed, hence the ASSERT.
  ASSERT_EQ(tapi->LineGetDevDetails(caps), 0);
  EXPECT_EQ(corvane::testing::Narrow(caps.DeviceName), "Corvane SIP Line 0");
  EXPECT_EQ(caps.MediaInteractivevoice, CtlTrue);
  EXPECT_EQ(caps.MediaAutomatedvoice, CtlTrue);
  EXPECT_EQ(caps.MaxRate, 64000);
  EXPECT_EQ(caps.MonitorDigits, CtlTrue);
  EXPECT_EQ(caps.GenerateDigits, CtlTrue);

  const auto outId = static_cast<std::uint32_t>(tapi->lineGetID(DEVICECLASS::WAVEOUT));
  const auto inId = static_cast<std::uint32_t>(tapi->lineGetID(DEVICECLASS::WAVEIN));
  pf::WAVEOUTCAPSA out{};
  pf::WAVEINCAPSA in{};
  ASSERT_EQ(pf::waveOutGetDevCapsA(outId, &out, sizeof out), pf::MMSYSERR_NOERROR);
  ASSERT_EQ(pf::waveInGetDevCapsA(inId, &in, sizeof in), pf::MMSYSERR_NOERROR);
  EXPECT_STREQ(out.szPname, "Corvane SIP Line 0 Out");
  EXPECT_STREQ(in.szPname, "Corvane SIP Line 0 In");
  EXPECT_EQ(in.wChannels, 1);

  // Two formats that differ in both rate and channels: the line's own, and 44.1 kHz stereo, which
  // the device must turn down by itself.
  const pf::WAVEFORMATEX line = pf::wavedev::MakePcmFormat(8000, 16, 1);
  const pf::WAVEFORMATEX cd = pf::wavedev::MakePcmFormat(44100, 16, 2);
  // WAVE_FORMAT_QUERY only asks whether the format would do. No device is opened, which is why the
  // handle pointer may be null and nothing is closed afterwards.
  EXPECT_EQ(pf::waveOutOpen(nullptr, outId, &line, 0, 0, pf::WAVE_FORMAT_QUERY), pf::MMSYSERR_NOERROR);
  EXPECT_EQ(pf::waveOutOpen(nullptr, outId, &cd, 0, 0, pf::WAVE_FORMAT_QUERY), pf::WAVERR_BADFORMAT)
      << "other formats go through the mapper";
  EXPECT_EQ(pf::waveInOpen(nullptr, inId, &line, 0, 0, pf::WAVE_FORMAT_QUERY), pf::MMSYSERR_NOERROR);
}

}  // namespace

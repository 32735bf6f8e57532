/*
 * Checks how PCMs defined in an ALSA configuration text turn into wave devices. The tests go from
 * the raw layout probe, through the device list, capabilities and format queries of the wave API,
 * to a text that does not parse. TestSoundCards adds the hinted PCMs and returns their new ids, so
 * a test must read the device counts before building it to have a baseline.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "corvane/platform/sound_devices.h"
#include "corvane/platform/wave_device.h"
#include "platform/alsa/format_probe.h"
#include "platform/alsa/sound_source.h"
#include "support/platform_fixture.h"
#include "tests/alsa/sound_fixture.h"
#include "tests/wavedev/wave_fixture.h"

namespace corvane::testing {
namespace {

using namespace platform;
namespace al = platform::alsa;

class SoundEnumerationTest : public PlatformTest {
 protected:
  // "tap" takes everything; "card16k" is a card that runs at 16 kHz only
  // (its plug converts sample formats and channels, not rates);
  // "broken" names a slave that does not exist.
  std::string Config() const {
    // card16k sits on tap16k, so both must stay in one text. The two taps write separate files.
    return NullPcm() + TapPcm("tap", files_.Path("tap.raw")) + TapPcm("tap16k", files_.Path("tap16k.raw")) +
           "pcm.card16k { type plug slave { pcm tap16k rate 16000 } }\n"
           "pcm.broken { type plug slave.pcm nowhere }\n"
           "pcm.silent { type null }\n";
  }
  // A fixture member, so it outlives the TestSoundCards a test holds as a local.
  SoundFiles files_;
};

TEST_F(SoundEnumerationTest, NativeLayoutsComeFromTheHardwareParameterTests) {
  const al::AlsaConfig config = al::AlsaConfig::FromText(Config());
  ASSERT_TRUE(config.valid());
  const al::ProbeResult tap = al::ProbeNativeLayouts(config, "tap", SND_PCM_STREAM_PLAYBACK);
  EXPECT_EQ(tap.error, 0);
  // The product is 90 layouts; it must change with the lists the probe asks about.
  EXPECT_EQ(tap.layouts.size(), 5u * 2u * 9u);  // every format, channel count and rate asked about

  const al::ProbeResult card = al::ProbeNativeLayouts(config, "card16k", SND_PCM_STREAM_PLAYBACK);
  // The loop below would pass on an empty list, so this has to come first.
  ASSERT_FALSE(card.layouts.empty());
  for (const al::NativeLayout& l : card.layouts) EXPECT_EQ(l.rate, 16000u);

  // A missing slave and a missing definition both give a negative error, unlike the null device
  // below, which gives 0 and no layouts.
  EXPECT_LT(al::ProbeNativeLayouts(config, "broken", SND_PCM_STREAM_PLAYBACK).error, 0);
  EXPECT_LT(al::ProbeNativeLayouts(config, "undefined", SND_PCM_STREAM_CAPTURE).error, 0);
  // A null device opens but is no sound device.
  const al::ProbeResult silent = al::ProbeNativeLayouts(config, "silent", SND_PCM_STREAM_PLAYBACK);
  EXPECT_EQ(silent.error, 0);
  EXPECT_TRUE(silent.layouts.empty());
}

TEST_F(SoundEnumerationTest, DevicesThatOpenComeAfterTheEmbeddedOnesUnderTheirNames) {
  const std::uint32_t embeddedOut = waveOutGetNumDevs();
  const std::uint32_t embeddedIn = waveInGetNumDevs();
  // Five hints yield two outputs and one input: "broken" and "undefined" do not open, and "silent"
  // has no layouts.
  const TestSoundCards cards(Config(), {{"card16k", true, false}, {"broken"}, {"silent"}, {"tap"}, {"undefined"}});
  const struct {
    std::vector<std::uint32_t> outputs, inputs;
  } added{cards.outputs(), cards.inputs()};
  ASSERT_EQ(added.outputs.size(), 2u);
  // New ids follow the embedded ones in hint order: with 3 embedded outputs, card16k would be 3
  // and tap 4.
  EXPECT_EQ(added.outputs[0], embeddedOut);
  EXPECT_EQ(waveOutGetNumDevs(), embeddedOut + 2);
  // card16k is for playback only; the tap records too.
  ASSERT_EQ(added.inputs.size(), 1u);
  EXPECT_EQ(waveInGetNumDevs(), embeddedIn + 1);

  WAVEOUTCAPSA caps{};
  ASSERT_EQ(waveOutGetDevCapsA(added.outputs[0], &caps, sizeof(caps)), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "card16k");
  EXPECT_EQ(caps.dwFormats, 0u);  // none of the standard 11/22/44 kHz formats
  EXPECT_EQ(caps.wChannels, 2u);
  ASSERT_EQ(waveOutGetDevCapsA(added.outputs[1], &caps, sizeof(caps)), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "tap");
  // Twelve bits: three rates, mono or stereo, 8 or 16 bits.
  EXPECT_EQ(caps.dwFormats, 0xFFFu);
  WAVEINCAPSA inCaps{};
  ASSERT_EQ(waveInGetDevCapsA(added.inputs[0], &inCaps, sizeof(inCaps)), MMSYSERR_NOERROR);
  EXPECT_STREQ(inCaps.szPname, "tap");

  // Formats are answered from the probe: 16 kHz natively, 8 kHz only
  // through the mapper's conversion.
  const WAVEFORMATEX f16 = PcmFormat(16000, 16, 1);
  const WAVEFORMATEX f8 = PcmFormat(8000, 16, 1);
  // A query opens nothing, so the handle may be null and there is nothing to close.
  EXPECT_EQ(waveOutOpen(nullptr, added.outputs[0], &f16, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutOpen(nullptr, added.outputs[0], &f8, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
  EXPECT_EQ(waveOutOpen(nullptr, added.outputs[0], &f8, 0, 0, WAVE_FORMAT_QUERY | WAVE_MAPPED), MMSYSERR_NOERROR);

  SoundDeviceStatus status;
  EXPECT_EQ(GetSoundDeviceStatus(true, added.outputs[1], &status), MMSYSERR_NOERROR);
  EXPECT_EQ(status.recoveries, 0u);
  EXPECT_FALSE(status.failed);
  // Three distinct refusals: an embedded device has no such status, id 99 names no device, and a
  // null result pointer is rejected even for a good id.
  EXPECT_EQ(GetSoundDeviceStatus(true, 0, &status), MMSYSERR_NOTSUPPORTED);
  EXPECT_EQ(GetSoundDeviceStatus(false, 99, &status), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(GetSoundDeviceStatus(true, added.outputs[1], nullptr), MMSYSERR_INVALPARAM);
}

TEST_F(SoundEnumerationTest, AConfigurationThatDoesNotParseGivesNoDevices) {
  const std::uint32_t before = waveOutGetNumDevs();
  // The closing brace is missing. The same text goes to the cards below, where it must add nothing
  // and leave the count alone.
  EXPECT_FALSE(al::AlsaConfig::FromText("pcm.tap { type file").valid());
  const TestSoundCards cards("pcm.tap { type file", {{"tap"}});
  EXPECT_TRUE(cards.outputs().empty());
  EXPECT_EQ(waveOutGetNumDevs(), before);
}

}  // namespace
}  // namespace corvane::testing

/*
 * Checks the control's questions about wave devices: how many there are, what one offers, whether
 * it takes a format, and what text an error code has. Each query goes through the control to the
 * platform's wave functions, and call counters show whether the input or the output side was
 * asked. Counting and format checks turn to input only for WAVEIN, while details turn to output
 * only for WAVEOUT, so an odd direction value lands on different sides. The counters are running
 * totals that include the tests' own platform calls, so the order of statements matters.
 */
#include <gtest/gtest.h>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/wave_device.h"
#include "corvane/testing/faults.h"
#include "corvane/text.h"
#include "tests/cwave/cwave_fixture.h"

namespace corvane::testing {
namespace {

namespace pf = corvane::platform;
namespace faults = corvane::platform::faults;

class WaveQueryTest : public CWaveTest {
 protected:
  void SetUp() override {
    CWaveTest::SetUp();
    // The base set-up has to come first, since wave_ is null until it has run. A failed Init ends
    // the set-up fatally, and the test body is then not run.
    ASSERT_EQ(wave_->Init(), 0);
  }
  // Whether a query opened nothing: no device notification was posted.
  bool NothingPosted() {
    // Ask this before running the message loop, which would take a posted notification off the
    // queue and hide it.
    pf::Message m;
    return !pf::PeekMessage(m, false);
  }
};

TEST_F(WaveQueryTest, DeviceCountAsksInputOnlyFor1) {
  EXPECT_EQ(wave_->NumOfWaveDevices(WAVEIN), static_cast<std::int32_t>(pf::waveInGetNumDevs()));
  // One call is the control's, the other the test's own for the expected value.
  EXPECT_EQ(faults::CallCount("waveInGetNumDevs"), 2);
  for (std::int32_t inOut : {0, 2, 3, -1}) EXPECT_EQ(wave_->NumOfWaveDevices(inOut), 2) << inOut;
  EXPECT_EQ(faults::CallCount("waveOutGetNumDevs"), 4);
  EXPECT_EQ(faults::CallCount("waveInGetNumDevs"), 2);
}

TEST_F(WaveQueryTest, DetailsAskOutputOnlyFor2) {
  WaveDeviceDetails d;
  ASSERT_EQ(wave_->GetDetailsDevice(0, d, WAVEOUT), 0);
  EXPECT_EQ(d.DeviceName, u"Corvane Default Output");
  EXPECT_EQ(d.DeviceDriver, u"256");
  EXPECT_EQ(d.DeviceChannels, 2);
  EXPECT_EQ(d.DeviceFormat, 0xFFF);  // every standard format
  for (std::int32_t inOut : {0, 1, 3}) {
    ASSERT_EQ(wave_->GetDetailsDevice(0, d, inOut), 0);
    EXPECT_EQ(d.DeviceName, u"Corvane Default Input") << inOut;
  }
}

TEST_F(WaveQueryTest, DetailsOfAMissingDeviceAreEmpty) {
  // Stale values in every field show that a failed query overwrites them instead of leaving the
  // last device's details behind.
  WaveDeviceDetails d{u"old", u"old", 9, 9};
  EXPECT_EQ(wave_->GetDetailsDevice(99, d, WAVEOUT), 2);  // MMSYSERR_BADDEVICEID
  EXPECT_EQ(d.DeviceName, u"");
  // The driver is a number written as text, so the empty value is "0" and not an empty string.
  EXPECT_EQ(d.DeviceDriver, u"0");
  EXPECT_EQ(d.DeviceChannels, 0);
  EXPECT_EQ(d.DeviceFormat, 0);

  std::u16string name = u"old", driver = u"old";
  std::int16_t channels = 9;
  std::int32_t formats = 9;
  EXPECT_EQ(wave_->GetDetailsDeviceX(99, name, driver, channels, formats, WAVEIN), 2);
  EXPECT_EQ(name, u"");
  EXPECT_EQ(driver, u"0");
  EXPECT_EQ(channels, 0);
  EXPECT_EQ(formats, 0);
  ASSERT_EQ(wave_->GetDetailsDeviceX(1, name, driver, channels, formats, WAVEOUT), 0);
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(channels, 1);  // the phone line's output is mono
}

TEST_F(WaveQueryTest, FormatCheckQueriesWithoutOpening) {
  const std::int32_t out = WAVEOUT, in = WAVEIN, other = 3, zero = 0;
  const WaveFormat line = PcmFormat(8000, 16, 1), cd = PcmFormat(44100, 16, 2);
  EXPECT_EQ(wave_->CheckDeviceFormat(1, out, line), 0);
  EXPECT_EQ(wave_->CheckDeviceFormat(1, out, cd), 32);  // the line takes its own format only
  EXPECT_EQ(wave_->CheckDeviceFormat(-1, out, cd), 0);  // the mapper converts
  EXPECT_EQ(wave_->CheckDeviceFormat(99, out, line), 2);
  // Each of the four checks above makes one open call, the refused ones included.
  EXPECT_EQ(faults::CallCount("waveOutOpen"), 4);
  EXPECT_EQ(wave_->CheckDeviceFormat(1, other, line), 0);
  EXPECT_EQ(wave_->CheckDeviceFormat(1, zero, line), 0);
  EXPECT_EQ(faults::CallCount("waveOutOpen"), 6);
  EXPECT_EQ(wave_->CheckDeviceFormat(1, in, line), 0);
  EXPECT_EQ(faults::CallCount("waveInOpen"), 1);
  EXPECT_TRUE(NothingPosted());
}

TEST_F(WaveQueryTest, FormatCheckOfAFormatClaimingMoreExtraBytesThanItHasIsSafe) {
  WaveFormat f = PcmFormat(8000, 16, 1);
  f.wFormatTag = static_cast<std::int16_t>(0xFFFE);  // extensible: its extra bytes are read
  f.cbSize = 22;
  const std::int32_t out = WAVEOUT;
  // Only ten extra bytes exist in the record; the device must not be told
  // of more (the address sanitizer build would catch a read past it).
  EXPECT_NE(wave_->CheckDeviceFormat(-1, out, f), 0);
}

TEST_F(WaveQueryTest, FormatCheckXBuildsTheBlockSizeAndByteRate) {
  EXPECT_EQ(wave_->CheckDeviceFormatX(1, WAVEOUT, 8000, 16, 1, 0), 0);
  // 16-bit stereo: block 4 and 4 x rate, which the mapper checks for.
  EXPECT_EQ(wave_->CheckDeviceFormatX(-1, WAVEOUT, 22050, 16, 2, 0), 0);
  // The block is channels x bits / 8 in whole numbers: 8 x 1 / 8 = 1 here, but 4 x 1 / 8 = 0
  // below.
  EXPECT_EQ(wave_->CheckDeviceFormatX(-1, WAVEOUT, 8000, 8, 1, 0), 0);
  // 4-bit mono rounds to a block of 0: no device takes that.
  EXPECT_NE(wave_->CheckDeviceFormatX(-1, WAVEOUT, 8000, 4, 1, 0), 0);
  EXPECT_EQ(wave_->CheckDeviceFormatX(1, WAVEOUT, 44100, 16, 2, 0), 32);
  // Block 4 times a rate of 2147483647 is about 8.6 billion, beyond a 32-bit byte rate.
  EXPECT_THROW(wave_->CheckDeviceFormatX(-1, WAVEOUT, 0x7FFFFFFF, 16, 2, 0), OverflowError);
  // Here the block itself is too large: 32767 x 32767 / 8 is 134209536, which no 16-bit field
  // holds.
  EXPECT_THROW(wave_->CheckDeviceFormatX(-1, WAVEOUT, 8000, 32767, 32767, 0), OverflowError);
}

TEST_F(WaveQueryTest, OwnCodesHaveTheirTextsAndOthersThePlatforms) {
  struct Case {
    std::int32_t code;
    const char* out;
    const char* in;
  };
  for (const Case& c : {
           Case{-101, "Sonrelle - Error Open File", "Sonrelle - Error Open File"},
           Case{-102, "Sonrelle - Not wave file", "Sonrelle - Not wave file"},
           Case{-201, "Sonrelle - Control already playing, use the PlayStop function to stop playing.",
                "Sonrelle - The control is already playing, use the PlayStop function to stop playing."},
           Case{-202, "Sonrelle - Control already recording, use the RecordStop function to stop recording.",
                "Sonrelle - The control is already recording, use the RecordStop function to stop recording."},
       }) {
    EXPECT_EQ(text::ToAnsi(wave_->WaveOutErrText(c.code)), c.out);
    EXPECT_EQ(text::ToAnsi(wave_->WaveInErrText(c.code)), c.in);
  }
  // Own codes are answered without the platform. This must stand before the loop below, whose
  // direct calls raise the same counter.
  EXPECT_EQ(faults::CallCount("waveInGetErrorTextA"), 0);
  EXPECT_EQ(text::ToAnsi(wave_->WaveOutErrText(0)), "The operation completed successfully.");
  for (std::int32_t code : {0, 2, 5, 32, 265, -1, 9999}) {
    char platformText[200] = {};
    pf::waveInGetErrorTextA(static_cast<pf::MMRESULT>(code), platformText, sizeof platformText);
    EXPECT_EQ(text::ToAnsi(wave_->WaveOutErrText(code)), platformText) << code;
    EXPECT_EQ(text::ToAnsi(wave_->WaveInErrText(code)), platformText) << code;
  }
  // The output side asks the input side's text service too.
  EXPECT_EQ(faults::CallCount("waveOutGetErrorTextA"), 0);
}

}  // namespace
}  // namespace corvane::testing

/*
 * Checks the wave device queries that need no open device: counts, capability records and error
 * texts, for input and output. The device table follows the simulated telephony configuration, so
 * a count or a device id holds only for the number of lines set at that moment. Where a test must
 * show which bytes a call leaves alone, it fills the destination with a known byte first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "corvane/platform/sim_audio.h"
#include "corvane/platform/sim_telephony.h"
#include "corvane/testing/reset.h"
#include "tests/wavedev/wave_fixture.h"

namespace corvane::testing {
namespace {

using namespace platform;

using WaveCapsTest = WaveTest;

TEST_F(WaveCapsTest, TheEmbeddedTableHasTheDefaultDevicesAndOnePairPerLine) {
  EXPECT_EQ(waveOutGetNumDevs(), 2u);
  EXPECT_EQ(waveInGetNumDevs(), 2u);
  sim::ConfigureSimTelephony(sim::SimTelephonyConfig::WithLines(3));
  EXPECT_EQ(waveOutGetNumDevs(), 4u);
  EXPECT_EQ(waveInGetNumDevs(), 4u);
  WAVEINCAPSA in{};
  ASSERT_EQ(waveInGetDevCapsA(3, &in, sizeof(in)), MMSYSERR_NOERROR);
  EXPECT_STREQ(in.szPname, "Corvane Line 2 In");
  EXPECT_EQ(in.wChannels, 1);
  ResetPlatform();
  EXPECT_EQ(waveOutGetNumDevs(), 2u);
}

TEST_F(WaveCapsTest, CapabilityRecordsDescribeEachDeviceAndTheMapper) {
  WAVEOUTCAPSA out{};
  ASSERT_EQ(waveOutGetDevCapsA(0, &out, 52), MMSYSERR_NOERROR);
  EXPECT_STREQ(out.szPname, "Corvane Default Output");
  EXPECT_EQ(out.wChannels, 2);
  EXPECT_EQ(out.dwFormats, 0xFFFu);  // every standard rate, mono and stereo, 8 and 16 bits
  EXPECT_EQ(out.vDriverVersion, 0x0100u);
  ASSERT_EQ(waveOutGetDevCapsA(1, &out, 52), MMSYSERR_NOERROR);
  EXPECT_STREQ(out.szPname, "Corvane Line 0 Out");
  EXPECT_EQ(out.wChannels, 1);
  EXPECT_EQ(out.dwFormats, 0u);  // the line runs at 8 kHz, which has no standard bit
  ASSERT_EQ(waveOutGetDevCapsA(WAVE_MAPPER, &out, 52), MMSYSERR_NOERROR);
  EXPECT_STREQ(out.szPname, "Corvane Wave Mapper");
  EXPECT_EQ(out.dwFormats, 0xFFFu);
}

TEST_F(WaveCapsTest, RecordsAreFilledOnlyWithinTheSizePassed) {
  // The 46-byte input record leaves out the final reserved field.
  WAVEINCAPSA in;
  std::memset(&in, 0xAB, sizeof(in));
  // The full record is 48 bytes; 46 ends just before the two bytes of wReserved1, which must keep
  // the fill.
  ASSERT_EQ(waveInGetDevCapsA(0, &in, 46), MMSYSERR_NOERROR);
  EXPECT_STREQ(in.szPname, "Corvane Default Input");
  EXPECT_EQ(in.wChannels, 2);
  EXPECT_EQ(in.wReserved1, 0xABABu);
  std::memset(&in, 0xAB, sizeof(in));
  // Four bytes cover wMid and wPid, so the driver version at offset 4 keeps the fill.
  ASSERT_EQ(waveInGetDevCapsA(0, &in, 4), MMSYSERR_NOERROR);
  EXPECT_EQ(in.vDriverVersion, 0xABABABABu);
  EXPECT_NE(in.wMid, 0xABABu);
}

TEST_F(WaveCapsTest, ABadDeviceIdOrRecordIsRefused) {
  WAVEOUTCAPSA out;
  std::memset(&out, 0xCD, sizeof(out));
  // With one line the valid ids are 0 and 1, so 2 is the first one refused.
  EXPECT_EQ(waveOutGetDevCapsA(2, &out, 52), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(out.wMid, 0xCDCDu);  // untouched
  WAVEINCAPSA in{};
  EXPECT_EQ(waveInGetDevCapsA(7, &in, 46), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveInGetDevCapsA(0, nullptr, 46), MMSYSERR_INVALPARAM);
}

TEST_F(WaveCapsTest, EveryMultimediaAndWaveCodeHasItsOwnText) {
  std::set<std::string> seen;
  std::vector<MMRESULT> codes;
  for (MMRESULT c = MMSYSERR_NOERROR; c <= MMSYSERR_LASTERROR; ++c) codes.push_back(c);
  for (MMRESULT c = WAVERR_BADFORMAT; c <= WAVERR_LASTERROR; ++c) codes.push_back(c);
  for (MMRESULT code : codes) {
    char in[200], out[200];
    ASSERT_EQ(waveInGetErrorTextA(code, in, 200), MMSYSERR_NOERROR) << code;
    ASSERT_EQ(waveOutGetErrorTextA(code, out, 200), MMSYSERR_NOERROR) << code;
    EXPECT_STREQ(in, out);
    EXPECT_GT(std::strlen(in), 10u) << code;
    seen.insert(in);
  }
  // The set drops duplicates, so two codes sharing a text would make it smaller than the list.
  EXPECT_EQ(seen.size(), codes.size());
  char text[200];
  waveInGetErrorTextA(WAVERR_UNPREPARED, text, 200);
  EXPECT_STREQ(text, "The wave header has not been prepared.");
}

TEST_F(WaveCapsTest, ErrorTextsAreCutToTheBufferAndUnknownCodesAreNamed) {
  char text[200];
  std::memset(text, 'x', sizeof(text));
  // The size counts the terminating zero: 10 leaves nine characters and text[10] untouched, and 1
  // leaves just the empty string.
  ASSERT_EQ(waveInGetErrorTextA(MMSYSERR_NOERROR, text, 10), MMSYSERR_NOERROR);
  EXPECT_STREQ(text, "The opera");
  EXPECT_EQ(text[10], 'x');
  ASSERT_EQ(waveInGetErrorTextA(MMSYSERR_NOERROR, text, 1), MMSYSERR_NOERROR);
  EXPECT_STREQ(text, "");
  // An unknown code fails, yet the buffer still receives a text naming it.
  EXPECT_EQ(waveInGetErrorTextA(99, text, 200), MMSYSERR_BADERRNUM);
  EXPECT_STREQ(text, "Unknown multimedia error code 99.");
  EXPECT_EQ(waveInGetErrorTextA(0, nullptr, 200), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveInGetErrorTextA(0, text, 0), MMSYSERR_INVALPARAM);
}

}  // namespace
}  // namespace corvane::testing

#include <gtest/gtest.h>

#include <deque>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/wave_device.h"
#include "corvane/testing/reset.h"
#include "platform/wavedev/wave_format.h"
#include "support/platform_fixture.h"
#include "tests/alsa/sound_fixture.h"
#include "tests/cwave/cwave_fixture.h"
#include "tests/wavedev/wave_fixture.h"

namespace corvane::testing {
namespace {

using namespace platform;
using namespace std::chrono_literals;

// A sound card whose microphone plays a file of raw samples: "mic" takes
// every layout.
class SoundCaptureTest : public PlatformTest {
 protected:
  // Records `buffers` buffers of `bufferBytes` from input `device` in
  // `format` and returns their bytes in order.
  std::vector<std::uint8_t> Record(std::uint32_t device, const WAVEFORMATEX& format, int buffers,
                                   std::uint32_t bufferBytes) {
    HWAVEIN h = 0;
    EXPECT_EQ(waveInOpen(&h, device, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    std::deque<std::vector<std::uint8_t>> memory;
    std::vector<WAVEHDR> headers(static_cast<std::size_t>(buffers));
    for (WAVEHDR& hdr : headers) {
      memory.emplace_back(bufferBytes, 0xEE);
      hdr = {};
      hdr.lpData = reinterpret_cast<char*>(memory.back().data());
      hdr.dwBufferLength = bufferBytes;
      EXPECT_EQ(waveInPrepareHeader(h, &hdr, sizeof(hdr)), MMSYSERR_NOERROR);
      EXPECT_EQ(waveInAddBuffer(h, &hdr, sizeof(hdr)), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(waveInStart(h), MMSYSERR_NOERROR);
    EXPECT_TRUE(RunUntil([&] { return (headers.back().dwFlags & WHDR_DONE) != 0; }, 10s));
    EXPECT_EQ(waveInReset(h), MMSYSERR_NOERROR);
    std::vector<std::uint8_t> recorded;
    for (std::size_t i = 0; i < headers.size(); ++i) {
      EXPECT_EQ(headers[i].dwBytesRecorded, bufferBytes) << "buffer " << i;
      recorded.insert(recorded.end(), memory[i].begin(), memory[i].begin() + headers[i].dwBytesRecorded);
      EXPECT_EQ(waveInUnprepareHeader(h, &headers[i], sizeof(headers[i])), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
    return recorded;
  }
  SoundFiles files_;
};

struct CaptureCase {
  const char* name;
  WAVEFORMATEX format;
  std::uint8_t silence;
};

// Every byte the card gives arrives, in order, in the client's buffers;
// after the card's source runs dry, the buffers hold silence, not what was
// in them before.
TEST_F(SoundCaptureTest, BuffersHoldExactlyWhatTheCardRecorded) {
  WAVEFORMATEX floatStereo = platform::wavedev::MakePcmFormat(48000, 32, 2);
  floatStereo.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  const CaptureCase cases[] = {
      {"16-bit mono 8 kHz", platform::wavedev::MakePcmFormat(8000, 16, 1), 0x00},
      {"8-bit stereo 22.05 kHz", platform::wavedev::MakePcmFormat(22050, 8, 2), 0x80},
      {"float stereo 48 kHz", floatStereo, 0x00},
  };
  int n = 0;
  for (const CaptureCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetPlatform();  // this case's card alone
    const std::string in = "in" + std::to_string(n) + ".raw";
    const std::string copy = "copy" + std::to_string(n) + ".raw";
    ++n;
    // 0.3 s of samples; the recording asks for 0.5 s.
    const std::uint32_t bufferBytes = c.format.nAvgBytesPerSec / 10;
    const std::vector<std::uint8_t> samples = PatternBytes(bufferBytes * 3, static_cast<std::uint32_t>(n));
    files_.Write(in, samples);
    const TestSoundCards cards(NullPcm() + SourcePcm("mic", files_.Path(in), files_.Path(copy)), {{"mic", false, true}});
    ASSERT_EQ(cards.inputs().size(), 1u);
    std::vector<std::uint8_t> expected = samples;
    expected.resize(bufferBytes * 5, c.silence);
    // The mapper prefers the card.
    EXPECT_EQ(Record(WAVE_MAPPER, c.format, 5, bufferBytes), expected);
  }
}


// A microphone that runs at 16 kHz only: an 8 kHz recording reaches the
// client through the mapper's conversion, every buffer full, and a steady
// level arrives as that level.
TEST_F(SoundCaptureTest, AMicrophoneAtAnotherRateIsRecordedThroughTheMapper) {
  std::vector<std::uint8_t> level;
  for (int i = 0; i < 16000; ++i) {  // one second of the value 1000
    level.push_back(1000 & 0xFF);
    level.push_back(1000 >> 8);
  }
  files_.Write("level.raw", level);
  // The file source reads over a null device that the plug holds to 16 kHz.
  const TestSoundCards cards(NullPcm() + "pcm.nul16k { type plug slave { pcm nul rate 16000 } }\n" +
                                 "pcm.mic16k { type file slave.pcm nul16k file \"" + files_.Path("copy.raw") +
                                 "\" infile \"" + files_.Path("level.raw") + "\" format raw }\n",
                             {{"mic16k", false, true}});
  ASSERT_EQ(cards.inputs().size(), 1u);
  const WAVEFORMATEX f8 = platform::wavedev::MakePcmFormat(8000, 16, 1);
  EXPECT_EQ(waveInOpen(nullptr, cards.inputs()[0], &f8, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
  const std::vector<std::uint8_t> got = Record(WAVE_MAPPER, f8, 5, 1600);
  ASSERT_EQ(got.size(), 8000u);
  // Past the converter's start, the level stands.
  for (std::size_t i = 2000; i + 1 < got.size(); i += 2) {
    const auto s = static_cast<std::int16_t>(got[i] | (got[i + 1] << 8));
    ASSERT_NEAR(s, 1000, 3) << "sample " << i / 2;
  }
}

}  // namespace
}  // namespace corvane::testing

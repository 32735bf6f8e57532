#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/wave_device.h"
#include "platform/wavedev/wave_format.h"
#include "tests/alsa/sound_fixture.h"
#include "tests/cwave/cwave_fixture.h"

namespace corvane::testing {
namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;

// A sound card whose PCM records what it plays into a file: "tap" takes
// every layout; "card16k" runs at 16 kHz only.
class SoundPlaybackTest : public CWaveTest {
 protected:
  void SetUp() override {
    CWaveTest::SetUp();
    ASSERT_EQ(wave_->Init(), 0);
    const std::string config = NullPcm() + TapPcm("tap", Path("tap.raw")) + TapPcm("tap16k", Path("tap16k.raw")) +
                               "pcm.card16k { type plug slave { pcm tap16k rate 16000 } }\n";
    cards_ = std::make_unique<TestSoundCards>(config, std::vector<platform::alsa::DeviceHint>{{"tap", true, false}, {"card16k", true, false}});
    outputs_ = cards_->outputs();
    ASSERT_EQ(outputs_.size(), 2u);
  }
  std::vector<std::uint8_t> Tapped(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void TearDown() override {
    CWaveTest::TearDown();
    cards_.reset();
  }
  std::unique_ptr<TestSoundCards> cards_;
  std::vector<std::uint32_t> outputs_;
};

struct FormatCase {
  const char* name;
  std::int16_t tag;
  std::int32_t rate;
  std::int16_t bits;
  std::int16_t channels;
};

WaveFormat FormatOf(const FormatCase& c) {
  WaveFormat f = PcmFormat(c.rate, c.bits, c.channels);
  f.wFormatTag = c.tag;
  return f;
}

// What cWave plays on the mapper reaches the sound card byte for byte, in
// each layout the card takes as it is.
TEST_F(SoundPlaybackTest, TheCardReceivesExactlyWhatCWavePlayed) {
  const FormatCase cases[] = {
      {"8-bit mono 8 kHz", 1, 8000, 8, 1},          {"16-bit stereo 22.05 kHz", 1, 22050, 16, 2},
      {"24-bit stereo 44.1 kHz", 1, 44100, 24, 2}, {"32-bit mono 16 kHz", 1, 16000, 32, 1},
      {"float stereo 48 kHz", 3, 48000, 32, 2},
  };
  int n = 0;
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    const WaveFormat f = FormatOf(c);
    // About 0.3 s, not a whole number of buffers.
    const std::vector<std::uint8_t> data = PatternBytes(static_cast<std::size_t>(f.nAvgBytesPerSec * 3 / 10 / f.nBlockAlign * f.nBlockAlign + f.nBlockAlign * 7), n + 1);
    const std::u16string file = WritePcm("play" + std::to_string(n++) + ".wav", f, data);
    std::filesystem::remove(Path("tap.raw"));
    ASSERT_EQ(Play(file, -1, 0), 0);
    ASSERT_TRUE(RunUntilDonePlay(10s));
    EXPECT_TRUE(errs_.empty());
    EXPECT_EQ(Tapped("tap.raw"), data);
  }
}

// A card that runs at 16 kHz only: an 8 kHz file reaches it through the
// mapper's rate conversion, a 16 kHz one as it is.
TEST_F(SoundPlaybackTest, ACardThatNeedsAnotherRateGetsTheMappersConversion) {
  constexpr double kPi = 3.14159265358979323846;
  std::vector<std::uint8_t> tone;
  for (int i = 0; i < 8000; ++i) {
    auto s = static_cast<std::int16_t>(std::lround(16384.0 * std::sin(2 * kPi * 400.0 * i / 8000.0)));
    tone.push_back(static_cast<std::uint8_t>(s & 0xFF));
    tone.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
  }
  std::int32_t card = static_cast<std::int32_t>(outputs_[1]);
  ASSERT_EQ(wave_->PlayStart(WritePcm("tone8k.wav", PcmFormat(8000, 16, 1), tone), card), 0);
  ASSERT_TRUE(RunUntilDonePlay(10s));
  EXPECT_TRUE(errs_.empty());
  const std::vector<std::uint8_t> got = Tapped("tap16k.raw");
  // One second at 16 kHz, 16-bit mono, give or take the converter's edges.
  EXPECT_NEAR(static_cast<double>(got.size()), 32000.0, 64.0);
  double sum = 0;
  std::size_t count = 0;
  for (std::size_t i = 2000; i + 1 < got.size() - 2000; i += 2, ++count) {
    const auto s = static_cast<std::int16_t>(got[i] | (got[i + 1] << 8));
    sum += static_cast<double>(s) * s;
  }
  EXPECT_NEAR(std::sqrt(sum / static_cast<double>(count)), 16384.0 / std::sqrt(2.0), 16384.0 * 0.02);

  // 16 kHz 8-bit: the card takes it as it is.
  const std::vector<std::uint8_t> bytes = PatternBytes(4000, 9);
  std::filesystem::remove(Path("tap16k.raw"));
  ASSERT_EQ(wave_->PlayStart(WritePcm("u8.wav", PcmFormat(16000, 8, 1), bytes), card), 0);
  ASSERT_TRUE(RunUntilDonePlay(10s));
  EXPECT_EQ(Tapped("tap16k.raw"), bytes);
}

// The play position counts what the card has played, in bytes of the
// client's format.
TEST_F(SoundPlaybackTest, ThePositionCountsWhatTheCardPlayed) {
  const pf::WAVEFORMATEX f = platform::wavedev::MakePcmFormat(44100, 16, 2);
  pf::HWAVEOUT h = 0;
  ASSERT_EQ(pf::waveOutOpen(&h, outputs_[0], &f, 0, 0, pf::CALLBACK_NULL), pf::MMSYSERR_NOERROR);
  std::vector<std::uint8_t> data = PatternBytes(17640 * 3);
  pf::WAVEHDR hdr{};
  hdr.lpData = reinterpret_cast<char*>(data.data());
  hdr.dwBufferLength = static_cast<std::uint32_t>(data.size());
  ASSERT_EQ(pf::waveOutPrepareHeader(h, &hdr, sizeof(hdr)), pf::MMSYSERR_NOERROR);
  ASSERT_EQ(pf::waveOutWrite(h, &hdr, sizeof(hdr)), pf::MMSYSERR_NOERROR);
  ASSERT_TRUE(pf::RunUntil([&] { return (hdr.dwFlags & pf::WHDR_DONE) != 0; }, 2s));
  pf::MMTIME t{};
  t.wType = pf::TIME_BYTES;
  ASSERT_EQ(pf::waveOutGetPosition(h, &t, sizeof(t)), pf::MMSYSERR_NOERROR);
  EXPECT_EQ(t.u.cb, data.size());
  t.wType = pf::TIME_SAMPLES;
  ASSERT_EQ(pf::waveOutGetPosition(h, &t, sizeof(t)), pf::MMSYSERR_NOERROR);
  EXPECT_EQ(t.u.sample, data.size() / 4);
  ASSERT_EQ(pf::waveOutUnprepareHeader(h, &hdr, sizeof(hdr)), pf::MMSYSERR_NOERROR);
  ASSERT_EQ(pf::waveOutClose(h), pf::MMSYSERR_NOERROR);
  EXPECT_EQ(Tapped("tap.raw"), data);
}

}  // namespace
}  // namespace corvane::testing

#include <gtest/gtest.h>

#include <fstream>

#include "corvane/platform/sim_audio.h"
#include "corvane/platform/wave_backend.h"
#include "tests/wavedev/wave_fixture.h"

namespace corvane::testing {
namespace {

using namespace platform;

constexpr std::uint32_t H = sizeof(WAVEHDR);

// A device of the kind a real backend adds: it takes 16 kHz 16-bit mono,
// keeps what it renders, and can be made busy.
struct FakeSink final : WaveRenderSession {
  explicit FakeSink(std::vector<std::uint8_t>* out) : out(out) {}
  void Render(const std::uint8_t* bytes, std::size_t count) override { out->insert(out->end(), bytes, bytes + count); }
  std::vector<std::uint8_t>* out;
};

struct FakeOutput final : WaveOutBackend {
  WaveDeviceDescription Describe() const override {
    WaveDeviceDescription d;
    d.name = "A sound card with a rather long product name";
    d.driverVersion = 0x0502;
    return d;
  }
  bool SupportsFormat(const WAVEFORMATEX& f) const override {
    return f.wFormatTag == WAVE_FORMAT_PCM && f.nSamplesPerSec == 16000 && f.wBitsPerSample == 16 &&
           f.nChannels == 1;
  }
  WAVEFORMATEX NativeFormatFor(const WAVEFORMATEX&) const override { return PcmFormat(16000, 16, 1); }
  std::unique_ptr<WaveRenderSession> OpenRender(const WAVEFORMATEX&) override {
    if (busy) return nullptr;
    return std::make_unique<FakeSink>(&rendered);
  }
  bool busy = false;
  std::vector<std::uint8_t> rendered;
};

using BackendSourceTest = WaveTest;

TEST_F(BackendSourceTest, AnAddedBackendGetsTheNextIdAndPlaysThroughTheTable) {
  auto card = std::make_shared<FakeOutput>();
  const std::uint32_t id = AddWaveOutDevice(card);
  EXPECT_EQ(id, 2u);
  EXPECT_EQ(waveOutGetNumDevs(), 3u);
  WAVEOUTCAPSA caps{};
  ASSERT_EQ(waveOutGetDevCapsA(id, &caps, sizeof(caps)), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "A sound card with a rather long");  // 31 characters and the NUL
  EXPECT_EQ(caps.vDriverVersion, 0x0502u);

  const WAVEFORMATEX f = PcmFormat(16000, 16, 1);
  HWAVEOUT h = 0;
  card->busy = true;
  EXPECT_EQ(waveOutOpen(&h, id, &f, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
  card->busy = false;
  ASSERT_EQ(waveOutOpen(&h, id, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  Buffer& b = NewBuffer(3200, 0x11);
  ASSERT_EQ(waveOutPrepareHeader(h, &b.header, H), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(h, &b.header, H), MMSYSERR_NOERROR);
  RunFor(100ms);
  EXPECT_EQ(card->rendered, b.bytes);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  // A new simulated configuration rebuilds the table without it.
  sim::ConfigureSimAudio({});
  EXPECT_EQ(waveOutGetNumDevs(), 2u);
}

// Files a WAV source may be given: each plays what it really holds, or
// silence, and never more.
TEST_F(BackendSourceTest, AWavSourceReadsOnlyWhatAHostileFileHolds) {
  auto write = [](const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  };
  const std::string dir = ::testing::TempDir();
  const std::string good = dir + "source_good.wav";
  WriteWavFile(good, PcmFormat(8000, 16, 1), std::vector<std::uint8_t>(40, 0x22));
  std::ifstream in(good, std::ios::binary);
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  auto claimsMore = file;  // data chunk claims 2^32-1 bytes
  for (int i = 0; i < 4; ++i) claimsMore[42 + i] = 0xFF;
  auto truncated = std::vector<std::uint8_t>(file.begin(), file.end() - 20);
  auto fmtTooLong = file;  // format chunk size past the end of the file
  fmtTooLong[16] = 0xF0;
  fmtTooLong[17] = 0xFF;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::size_t expectedAudio;  // bytes of 0x22 before silence
  };
  const std::vector<Case> cases = {
      {"claims_more", claimsMore, 40}, {"truncated", truncated, 20}, {"fmt_too_long", fmtTooLong, 0},
      {"empty", {}, 0},                {"not_riff", std::vector<std::uint8_t>(64, 'x'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "source_" + c.name + ".wav";
    write(path, c.bytes);
    sim::SimAudioConfig config;
    config.defaultInput = sim::SimAudioSource::WavFile(path, false);
    sim::ConfigureSimAudio(config);
    const WAVEFORMATEX f = PcmFormat(8000, 16, 1);
    HWAVEIN h = 0;
    ASSERT_EQ(waveInOpen(&h, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    Buffer& b = NewBuffer(160, 0xEE);
    ASSERT_EQ(waveInPrepareHeader(h, &b.header, H), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(h, &b.header, H), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
    RunFor(20ms);
    ASSERT_EQ(b.header.dwBytesRecorded, 160u);
    std::vector<std::uint8_t> expected(160, 0);
    std::fill_n(expected.begin(), c.expectedAudio, 0x22);
    EXPECT_EQ(b.bytes, expected);
    ASSERT_EQ(waveInClose(h), MMSYSERR_NOERROR);
  }
}

}  // namespace
}  // namespace corvane::testing

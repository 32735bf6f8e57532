/*
 * Drives the waveOut and waveIn calls against devices the tests add themselves, and against
 * simulated inputs fed from WAV files, while RunFor moves the clock. A fake output appends what is
 * rendered to a vector, and a fake input pushes a counting pattern from its own timer, so bytes
 * can be compared exactly. Devices enter the table through an add call, or through a registered
 * source that is asked again when the table is rebuilt. Buffers are prepared and queued on an open
 * handle, recording is started, the clock is run, and the bytes are then compared.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "corvane/platform/sim_audio.h"
#include "corvane/platform/sim_telephony.h"
#include "corvane/platform/wave_backend.h"
#include "corvane/platform/wave_source.h"
#include "corvane/testing/faults.h"
#include "corvane/testing/reset.h"
#include "tests/wavedev/wave_fixture.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

using namespace platform;

constexpr std::uint32_t H = sizeof(WAVEHDR);

// A device of the kind a real backend adds: it takes 16 kHz 16-bit mono,
// keeps what it renders, and can be made busy.
struct FakeSink final : WaveRenderSession {
  // The vector belongs to the FakeOutput that opened the session, so the device has to outlive the
  // sink.
  explicit FakeSink(std::vector<std::uint8_t>* out) : out(out) {}
  void Render(const std::uint8_t* bytes, std::size_t count) override { out->insert(out->end(), bytes, bytes + count); }
  std::vector<std::uint8_t>* out;
};

struct FakeOutput final : WaveOutBackend {
  WaveDeviceDescription Describe() const override {
    WaveDeviceDescription d;
    // 44 characters, more than the 32-byte szPname can hold, so the caps call has to cut it.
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
    // A null session is how the device reports itself taken; waveOutOpen turns it into
    // MMSYSERR_ALLOCATED.
    if (busy) return nullptr;
    return std::make_unique<FakeSink>(&rendered);
  }
  // Looked at only when a session is opened, so setting it later does not disturb one already
  // running.
  bool busy = false;
  std::vector<std::uint8_t> rendered;
};

using BackendSourceTest = WaveTest;

TEST_F(BackendSourceTest, AnAddedBackendGetsTheNextIdAndPlaysThroughTheTable) {
  auto card = std::make_shared<FakeOutput>();
  // The default output and one line's output already hold ids 0 and 1, so the new device is 2 of
  // 3.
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
  // 16000 samples of 2 bytes make 32000 bytes a second, so 3200 bytes last exactly the 100 ms run
  // below.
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

// A source a backend registers stays through resets and reconfigurations,
// its devices placed by rank: after the default pair and the lines' pairs.
TEST_F(BackendSourceTest, ARegisteredSourceSurvivesAResetAndComesAfterTheLines) {
  struct Cards final : WaveDeviceSource {
    void AddDevices(WaveDeviceSink& sink) override {
      // Counts table builds and notes the id given in each, which shows when the source was asked
      // and where its device landed.
      ++builds;
      ids.push_back(sink.AddOutput(card));
    }
    std::shared_ptr<FakeOutput> card = std::make_shared<FakeOutput>();
    int builds = 0;
    std::vector<std::uint32_t> ids;
  };
  auto cards = std::make_shared<Cards>();
  const WaveSourceToken token = RegisterWaveDeviceSource(cards, kSoundCards);
  EXPECT_NE(token, 0u);
  EXPECT_EQ(waveOutGetNumDevs(), 3u);
  WAVEOUTCAPSA caps{};
  ASSERT_EQ(waveOutGetDevCapsA(2, &caps, sizeof(caps)), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "A sound card with a rather long");
  ResetPlatform();
  EXPECT_EQ(waveOutGetNumDevs(), 3u) << "still registered after a reset";
  // With two lines the outputs are the default at 0, the lines at 1 and 2, and the card at 3.
  sim::ConfigureSimTelephony(sim::SimTelephonyConfig::WithLines(2));
  EXPECT_EQ(waveOutGetNumDevs(), 4u);
  ASSERT_EQ(waveOutGetDevCapsA(3, &caps, sizeof(caps)), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "A sound card with a rather long") << "after both lines";
  // One entry for each build: id 2 after registering, 2 again after the reset, 3 once a second
  // line stands before it.
  EXPECT_EQ(cards->ids, (std::vector<std::uint32_t>{2, 2, 3}));
  const WAVEFORMATEX f = PcmFormat(16000, 16, 1);
  HWAVEOUT h = 0;
  ASSERT_EQ(waveOutOpen(&h, 3, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  // Unregistering drops the card from the table at once, leaving the default and two lines, while
  // the handle opened before it keeps its session.
  UnregisterWaveDeviceSource(token);
  EXPECT_EQ(waveOutGetNumDevs(), 3u);
  Buffer& b = NewBuffer(320, 0x5A);
  ASSERT_EQ(waveOutPrepareHeader(h, &b.header, H), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(h, &b.header, H), MMSYSERR_NOERROR);
  RunFor(20ms);
  EXPECT_EQ(cards->card->rendered, b.bytes) << "an open device works on until it is closed";
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  UnregisterWaveDeviceSource(token);  // unknown by now: nothing happens
  EXPECT_EQ(cards->builds, 3);
}

// A capture device of its own clock: every 5 ms it pushes the next 80
// bytes of a counting pattern (16 kHz 16-bit mono), whatever the client does.
struct PushingInput final : WaveInBackend {
  struct Session final : WaveCaptureSession {
    explicit Session(PushingInput& device) : device(device) {}
    // The pending event captures this, so it must be cancelled before the session's memory goes.
    ~Session() override { CancelEvent(timer); }
    bool OwnsClock() const override { return true; }
    void AttachFeed(std::shared_ptr<WaveCaptureFeed> f) override {
      feed = std::move(f);
      // Started only after the feed is stored, because the event pushes through it.
      Next();
    }
    void Next() {
      // The event fires once and books its successor, and timer holds the latest token, so
      // cancelling that one ends the chain.
      timer = ScheduleAfter(5ms, [this] {
        std::uint8_t period[80];
        // The counter moves on even when the push is refused and wraps from 255 to 0, so a
        // received byte tells which periods were lost.
        for (std::uint8_t& b : period) b = device.counter++;
        device.taken += feed->Push(period, sizeof period);
        Next();
      });
    }
    PushingInput& device;
    std::shared_ptr<WaveCaptureFeed> feed;
    EventToken timer = 0;
  };
  WaveDeviceDescription Describe() const override { return {"Pushing Input"}; }
  bool SupportsFormat(const WAVEFORMATEX& f) const override { return SameFormat(f); }
  WAVEFORMATEX NativeFormatFor(const WAVEFORMATEX&) const override { return PcmFormat(16000, 16, 1); }
  std::unique_ptr<WaveCaptureSession> OpenCapture(const WAVEFORMATEX&) override {
    return std::make_unique<Session>(*this);
  }
  static bool SameFormat(const WAVEFORMATEX& f) {
    return f.wFormatTag == WAVE_FORMAT_PCM && f.nSamplesPerSec == 16000 && f.wBitsPerSample == 16 &&
           f.nChannels == 1;
  }
  std::uint8_t counter = 0;
  std::size_t taken = 0;
};

TEST_F(BackendSourceTest, AClockedInputFillsBuffersInOrderFromWhatItPushes) {
  auto device = std::make_shared<PushingInput>();
  const std::uint32_t id = AddWaveInDevice(device);
  const WAVEFORMATEX f = PcmFormat(16000, 16, 1);
  HWAVEIN h = 0;
  ASSERT_EQ(waveInOpen(&h, id, &f, callback(), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  RunFor(12ms);  // two periods pushed before the start: lost
  EXPECT_EQ(device->taken, 0u);
  Buffer& a = NewBuffer(200);
  Buffer& b = NewBuffer(200);
  for (Buffer* x : {&a, &b}) {
    ASSERT_EQ(waveInPrepareHeader(h, &x->header, H), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(h, &x->header, H), MMSYSERR_NOERROR);
  }
  ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
  RunFor(25ms);  // five periods: 400 bytes, both buffers
  ASSERT_EQ(Received(MM_WIM_DATA).size(), 2u);
  std::vector<std::uint8_t> expected(400);
  // The two lost periods used up values 0 to 159, so recording begins at 160 and wraps to 0 at
  // index 96. The third period straddles the buffers: 40 bytes finish a and 40 begin b.
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<std::uint8_t>(160 + i);
  EXPECT_EQ(a.bytes, std::vector<std::uint8_t>(expected.begin(), expected.begin() + 200));
  EXPECT_EQ(b.bytes, std::vector<std::uint8_t>(expected.begin() + 200, expected.end()));
  EXPECT_EQ(a.header.dwBytesRecorded, 200u);
  EXPECT_EQ(device->taken, 400u);
  ASSERT_EQ(waveInClose(h), MMSYSERR_NOERROR);
}

// A device reading its own source file makes no file calls of the host's:
// they are not counted, and a file call armed to fail leaves them alone.
TEST_F(BackendSourceTest, ADevicesOwnFileReadsAreNotTheHostsFileCalls) {
  const std::string path = TempPath("own_source.wav");
  WriteWavFile(path, PcmFormat(8000, 16, 1), std::vector<std::uint8_t>(160, 0x33));
  sim::SimAudioConfig config;
  config.defaultInput = sim::SimAudioSource::WavFile(path, false);
  sim::ConfigureSimAudio(config);
  const int opens = faults::CallCount("mmioOpenA");
  // Armed across the open and the recording: if the device went through the host's mmioOpenA
  // there, the fault would hit it and the count would rise.
  faults::FailAlways("mmioOpenA", 0);
  const WAVEFORMATEX f = PcmFormat(8000, 16, 1);
  HWAVEIN h = 0;
  ASSERT_EQ(waveInOpen(&h, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  Buffer& b = NewBuffer(160);
  ASSERT_EQ(waveInPrepareHeader(h, &b.header, H), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInAddBuffer(h, &b.header, H), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
  RunFor(20ms);
  EXPECT_EQ(b.bytes, std::vector<std::uint8_t>(160, 0x33));
  EXPECT_EQ(faults::CallCount("mmioOpenA"), opens);
  faults::Disarm("mmioOpenA");
  ASSERT_EQ(waveInClose(h), MMSYSERR_NOERROR);
}

// Files a WAV source may be given: each plays what it really holds, or
// silence, and never more.
TEST_F(BackendSourceTest, AWavSourceReadsOnlyWhatAHostileFileHolds) {
  auto write = [](const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  };
  const std::string dir = TempPath("");
  const std::string good = dir + "source_good.wav";
  WriteWavFile(good, PcmFormat(8000, 16, 1), std::vector<std::uint8_t>(40, 0x22));
  std::ifstream in(good, std::ios::binary);
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  auto claimsMore = file;  // data chunk claims 2^32-1 bytes
  // The size field sits at 42: 12 bytes of RIFF header, 8 of chunk header, 18 of format and 4 of
  // the data tag. Audio starts at 46.
  for (int i = 0; i < 4; ++i) claimsMore[42 + i] = 0xFF;
  // Cuts 20 of the 40 audio bytes while the header still claims 40.
  auto truncated = std::vector<std::uint8_t>(file.begin(), file.end() - 20);
  auto fmtTooLong = file;  // format chunk size past the end of the file
  // The low two bytes of the format size become 0xFFF0, or 65520, far beyond a file of under 100
  // bytes.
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
    // The 0xEE fill differs from both audio and silence, so a byte the device failed to write
    // would show.
    Buffer& b = NewBuffer(160, 0xEE);
    ASSERT_EQ(waveInPrepareHeader(h, &b.header, H), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(h, &b.header, H), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
    RunFor(20ms);
    // A short file still yields a full buffer, since silence makes up the rest; 160 bytes take 10
    // ms of the 20 run.
    ASSERT_EQ(b.header.dwBytesRecorded, 160u);
    std::vector<std::uint8_t> expected(160, 0);
    std::fill_n(expected.begin(), c.expectedAudio, 0x22);
    EXPECT_EQ(b.bytes, expected);
    ASSERT_EQ(waveInClose(h), MMSYSERR_NOERROR);
  }
}

}  // namespace
}  // namespace corvane::testing

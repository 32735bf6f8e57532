#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <fstream>
#include <iterator>

#include "corvane/platform/memory.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/sound_devices.h"
#include "corvane/platform/wave_device.h"
#include "corvane/testing/faults.h"
#include "platform/wavedev/wave_format.h"
#include "tests/alsa/sound_fixture.h"
#include "tests/cwave/cwave_fixture.h"

namespace corvane::testing {
namespace {

namespace pf = corvane::platform;
namespace faults = corvane::platform::faults;
using namespace std::chrono_literals;

// A card whose PCM records what it plays ("tap") and a microphone reading
// a file.
class SoundFailureTest : public CWaveTest {
 protected:
  void SetUp() override {
    CWaveTest::SetUp();
    ASSERT_EQ(wave_->Init(), 0);
    std::vector<std::uint8_t> mic = PatternBytes(16000, 5);
    std::ofstream(Path("mic.raw"), std::ios::binary).write(reinterpret_cast<const char*>(mic.data()), 16000);
    const std::string config =
        NullPcm() + TapPcm("tap", Path("tap.raw")) + SourcePcm("mic", Path("mic.raw"), Path("mic-copy.raw"));
    cards_ = std::make_unique<TestSoundCards>(
        config, std::vector<pf::alsa::DeviceHint>{{"tap", true, false}, {"mic", false, true}});
    outputs_ = cards_->outputs();
    inputs_ = cards_->inputs();
    ASSERT_EQ(outputs_.size(), 1u);
    ASSERT_EQ(inputs_.size(), 1u);
  }
  void TearDown() override {
    CWaveTest::TearDown();
    cards_.reset();
  }
  pf::SoundDeviceStatus Status(bool output, std::uint32_t id) {
    pf::SoundDeviceStatus s;
    EXPECT_EQ(pf::GetSoundDeviceStatus(output, id, &s), pf::MMSYSERR_NOERROR);
    return s;
  }
  std::vector<std::uint8_t> Tapped() {
    std::ifstream in(Path("tap.raw"), std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  bool HasErr(const std::string& function, std::int32_t number) const {
    for (const ErrRecord& e : errs_)
      if (e.function == function && e.number == number) return true;
    return false;
  }

  std::unique_ptr<TestSoundCards> cards_;
  std::vector<std::uint32_t> outputs_;
  std::vector<std::uint32_t> inputs_;
};

TEST_F(SoundFailureTest, ADeviceThatDoesNotOpenGivesTheBusyCode) {
  // Held by another program when the playback starts.
  const std::u16string file = WritePcm("a.wav", PcmFormat(8000, 16, 1), PatternBytes(1600));
  faults::FailOnce("snd_pcm_open", -EBUSY);
  // PlayStart answers an open that fails with its code (no Err for it).
  EXPECT_EQ(Play(file, -1, 0), static_cast<ResultCode>(pf::MMSYSERR_ALLOCATED));
  EXPECT_EQ(Status(true, outputs_[0]).lastError, -EBUSY);
  EXPECT_EQ(wave_->IsPlaying(), CtlFalse);
  EXPECT_EQ(pf::MemLiveBlocks(), 0u);

  // The microphone's source went away after the devices were listed.
  std::filesystem::remove(Path("mic.raw"));
  const pf::WAVEFORMATEX f = platform::wavedev::MakePcmFormat(8000, 16, 1);
  pf::HWAVEIN h = 0;
  EXPECT_EQ(pf::waveInOpen(&h, inputs_[0], &f, 0, 0, pf::CALLBACK_NULL), pf::MMSYSERR_ALLOCATED);
  EXPECT_EQ(Status(false, inputs_[0]).lastError, -ENOENT);
}

// An underrun is recovered, counted, and costs no byte: the card still
// receives every byte once, in order.
TEST_F(SoundFailureTest, AnUnderrunIsRecoveredAndCountedWithoutLosingAByte) {
  const std::vector<std::uint8_t> data = PatternBytes(16000, 3);
  const std::u16string file = WritePcm("b.wav", PcmFormat(8000, 16, 1), data);
  faults::Arm("snd_pcm_writei", -EPIPE, 2, 3);
  ASSERT_EQ(Play(file, -1, 0), 0);
  ASSERT_TRUE(RunUntilDonePlay(10s));
  EXPECT_TRUE(errs_.empty());
  EXPECT_EQ(Tapped(), data);
  const pf::SoundDeviceStatus s = Status(true, outputs_[0]);
  EXPECT_EQ(s.recoveries, 2u);
  EXPECT_FALSE(s.failed);
  EXPECT_EQ(s.lastError, 0);
}

// A card that dies during a playback: what was queued comes back, the next
// write fails with the no-driver code, cWave reports it and ends the
// playback, and nothing is left allocated.
TEST_F(SoundFailureTest, ACardThatDiesMidPlaybackEndsItWithAnErr) {
  const std::u16string file = WritePcm("c.wav", PcmFormat(8000, 16, 1), PatternBytes(32000, 4));
  faults::Arm("snd_pcm_writei", -ENODEV, faults::kAlways, 4);
  ASSERT_EQ(Play(file, -1, 0), 0);
  ASSERT_TRUE(RunUntilDonePlay(10s));
  EXPECT_TRUE(HasErr("WindowProcOut:waveOutWrite", static_cast<std::int32_t>(pf::MMSYSERR_NODRIVER)));
  const pf::SoundDeviceStatus s = Status(true, outputs_[0]);
  EXPECT_TRUE(s.failed);
  EXPECT_EQ(s.lastError, -ENODEV);
  EXPECT_LT(Tapped().size(), 32000u);
  EXPECT_EQ(wave_->IsPlaying(), CtlFalse);
  EXPECT_EQ(pf::MemLiveBlocks(), 0u);

  // The next playback opens the card afresh.
  faults::Disarm("snd_pcm_writei");
  const std::vector<std::uint8_t> data = PatternBytes(3200, 6);
  ASSERT_EQ(Play(WritePcm("d.wav", PcmFormat(8000, 16, 1), data), -1, 0), 0);
  ASSERT_TRUE(RunUntilDonePlay(10s));
  EXPECT_EQ(Tapped(), data);
  EXPECT_FALSE(Status(true, outputs_[0]).failed);
}

// The microphone: an overrun is recovered and counted with the bytes still
// in order; a microphone that dies hands back the queued buffers with what
// they hold and takes no more.
TEST_F(SoundFailureTest, AMicrophoneRecoversFromAnOverrunAndReportsItsDeath) {
  const std::vector<std::uint8_t> mic = PatternBytes(16000, 5);
  const pf::WAVEFORMATEX f = platform::wavedev::MakePcmFormat(8000, 16, 1);
  pf::HWAVEIN h = 0;
  ASSERT_EQ(pf::waveInOpen(&h, inputs_[0], &f, 0, 0, pf::CALLBACK_NULL), pf::MMSYSERR_NOERROR);
  faults::Arm("snd_pcm_readi", -EPIPE, 1, 2);
  std::deque<std::vector<std::uint8_t>> memory;
  std::vector<pf::WAVEHDR> headers(4);
  for (pf::WAVEHDR& hdr : headers) {
    memory.emplace_back(1600, 0xEE);
    hdr = {};
    hdr.lpData = reinterpret_cast<char*>(memory.back().data());
    hdr.dwBufferLength = 1600;
    ASSERT_EQ(pf::waveInPrepareHeader(h, &hdr, sizeof(hdr)), pf::MMSYSERR_NOERROR);
    ASSERT_EQ(pf::waveInAddBuffer(h, &hdr, sizeof(hdr)), pf::MMSYSERR_NOERROR);
  }
  ASSERT_EQ(pf::waveInStart(h), pf::MMSYSERR_NOERROR);
  ASSERT_TRUE(pf::RunUntil([&] { return (headers[1].dwFlags & pf::WHDR_DONE) != 0; }, 5s));
  // Two buffers in order, the overrun recovered on the way.
  EXPECT_EQ(std::vector<std::uint8_t>(memory[0].begin(), memory[0].end()),
            std::vector<std::uint8_t>(mic.begin(), mic.begin() + 1600));
  EXPECT_EQ(std::vector<std::uint8_t>(memory[1].begin(), memory[1].end()),
            std::vector<std::uint8_t>(mic.begin() + 1600, mic.begin() + 3200));
  EXPECT_EQ(Status(false, inputs_[0]).recoveries, 1u);

  faults::FailAlways("snd_pcm_readi", -EIO);
  ASSERT_TRUE(pf::RunUntil([&] { return (headers[3].dwFlags & pf::WHDR_DONE) != 0; }, 5s));
  const pf::SoundDeviceStatus s = Status(false, inputs_[0]);
  EXPECT_TRUE(s.failed);
  EXPECT_EQ(s.lastError, -EIO);
  EXPECT_EQ(pf::waveInAddBuffer(h, &headers[0], sizeof(headers[0])), pf::MMSYSERR_NODRIVER);
  EXPECT_EQ(pf::waveInStart(h), pf::MMSYSERR_NODRIVER);
  for (pf::WAVEHDR& hdr : headers) EXPECT_EQ(pf::waveInUnprepareHeader(h, &hdr, sizeof(hdr)), pf::MMSYSERR_NOERROR);
  EXPECT_EQ(pf::waveInClose(h), pf::MMSYSERR_NOERROR);
}

}  // namespace
}  // namespace corvane::testing

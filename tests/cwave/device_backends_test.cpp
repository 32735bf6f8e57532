// cWave on devices that come from elsewhere than the default table: a
// backend that owns its stream's clock, and the lines of a provider with
// several lines, each carrying its own call's audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sim_audio.h"
#include "corvane/platform/sim_telephony.h"
#include "corvane/platform/tapi.h"
#include "corvane/platform/wave_device.h"
#include "corvane/platform/wave_source.h"
#include "platform/wavfile/wav_file.h"
#include "platform/wavedev/wave_format.h"
#include "support/line_call.h"
#include "tests/cwave/cwave_fixture.h"

namespace corvane::testing {
namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;

// A sound card of its own clock: every 7 ms of platform time it pulls one
// period of 16 kHz 16-bit mono (an odd period, unlike the table's pace) and
// keeps what it got; a short pull is padded with silence, as a card plays.
class ClockedCard final : public pf::WaveOutBackend {
 public:
  static constexpr std::size_t kPeriodBytes = 7 * 32;  // 7 ms at 32000 bytes per second

  struct Played {
    std::vector<std::uint8_t> bytes;  // what the feed gave, in order
    int pulls = 0;
    int shortPulls = 0;
  };

  class Session final : public pf::WaveRenderSession {
   public:
    explicit Session(std::shared_ptr<Played> played) : played_(std::move(played)) {}
    ~Session() override { pf::CancelEvent(timer_); }
    bool OwnsClock() const override { return true; }
    void AttachFeed(std::shared_ptr<pf::WaveRenderFeed> feed) override {
      feed_ = std::move(feed);
      Next();
    }

   private:
    void Next() {
      timer_ = pf::ScheduleAfter(7ms, [this] {
        std::uint8_t period[kPeriodBytes];
        const std::size_t got = feed_->Pull(period, sizeof period);
        played_->bytes.insert(played_->bytes.end(), period, period + got);
        ++played_->pulls;
        if (got < sizeof period) ++played_->shortPulls;
        Next();
      });
    }
    std::shared_ptr<Played> played_;
    std::shared_ptr<pf::WaveRenderFeed> feed_;
    pf::EventToken timer_ = 0;
  };

  pf::WaveDeviceDescription Describe() const override {
    pf::WaveDeviceDescription d;
    d.name = "Clocked Card";
    return d;
  }
  bool SupportsFormat(const pf::WAVEFORMATEX& f) const override {
    return f.wFormatTag == pf::WAVE_FORMAT_PCM && f.nSamplesPerSec == 16000 && f.wBitsPerSample == 16 &&
           f.nChannels == 1;
  }
  pf::WAVEFORMATEX NativeFormatFor(const pf::WAVEFORMATEX&) const override { return platform::wavedev::MakePcmFormat(16000, 16, 1); }
  std::unique_ptr<pf::WaveRenderSession> OpenRender(const pf::WAVEFORMATEX&) override {
    return std::make_unique<Session>(played);
  }

  std::shared_ptr<Played> played = std::make_shared<Played>();
};

struct CardSource final : pf::WaveDeviceSource {
  explicit CardSource(std::shared_ptr<ClockedCard> card) : card(std::move(card)) {}
  void AddDevices(pf::WaveDeviceSink& sink) override { id = sink.AddOutput(card); }
  std::shared_ptr<ClockedCard> card;
  std::uint32_t id = 0;
};

using DeviceBackends = CWaveTest;

TEST_F(DeviceBackends, ABackendOwningItsClockPlaysAFileWithEverySampleInOrder) {
  auto card = std::make_shared<ClockedCard>();
  auto source = std::make_shared<CardSource>(card);
  const pf::WaveSourceToken token = pf::RegisterWaveDeviceSource(source, pf::kSoundCards);
  ASSERT_EQ(pf::waveOutGetNumDevs(), 3u) << "default, line 0, the card";
  ASSERT_EQ(source->id, 2u);
  ASSERT_EQ(wave_->Init(), 0);
  const auto data = PatternBytes(32000 + 321);  // just over a second, no whole number of periods
  const auto file = WritePcm("card.wav", PcmFormat(16000, 16, 1), data);
  std::int32_t device = 2, bufferSize = 1000;
  const pf::TimePoint start = pf::Clock::Now();
  ASSERT_EQ(wave_->PlayStart(file, device, bufferSize), 0);
  ASSERT_TRUE(RunUntilDonePlay(5s));
  // The playback took the card's time: its periods, not the table's pace.
  const auto took = pf::Clock::Now() - start;
  EXPECT_GE(took, 1000ms);
  EXPECT_LE(took, 1100ms);
  // Every sample, in order, then only silence pulls.
  ASSERT_GE(card->played->bytes.size(), data.size());
  EXPECT_EQ(std::vector<std::uint8_t>(card->played->bytes.begin(), card->played->bytes.begin() + data.size()), data);
  EXPECT_EQ(card->played->bytes.size(), data.size()) << "nothing after the end";
  EXPECT_GT(card->played->pulls, 140);
  pf::UnregisterWaveDeviceSource(token);
  EXPECT_EQ(pf::waveOutGetNumDevs(), 2u);
}

TEST_F(DeviceBackends, AClockedBackendPullsNothingWhilePausedAndThePositionFollowsItsPulls) {
  auto card = std::make_shared<ClockedCard>();
  const pf::WaveSourceToken token = pf::RegisterWaveDeviceSource(std::make_shared<CardSource>(card), pf::kSoundCards);
  const pf::WAVEFORMATEX f = card->NativeFormatFor({});
  pf::HWAVEOUT h = 0;
  ASSERT_EQ(pf::waveOutOpen(&h, 2, &f, 0, 0, pf::CALLBACK_NULL), pf::MMSYSERR_NOERROR);
  std::vector<std::uint8_t> bytes = PatternBytes(3200);
  pf::WAVEHDR header{};
  header.lpData = reinterpret_cast<char*>(bytes.data());
  header.dwBufferLength = static_cast<std::uint32_t>(bytes.size());
  ASSERT_EQ(pf::waveOutPrepareHeader(h, &header, sizeof header), pf::MMSYSERR_NOERROR);
  ASSERT_EQ(pf::waveOutWrite(h, &header, sizeof header), pf::MMSYSERR_NOERROR);
  pf::RunFor(21ms);  // three pulls
  pf::MMTIME position{};
  position.wType = pf::TIME_BYTES;
  ASSERT_EQ(pf::waveOutGetPosition(h, &position, sizeof position), pf::MMSYSERR_NOERROR);
  EXPECT_EQ(position.u.cb, 3 * ClockedCard::kPeriodBytes);
  ASSERT_EQ(pf::waveOutPause(h), pf::MMSYSERR_NOERROR);
  pf::RunFor(70ms);
  EXPECT_EQ(card->played->bytes.size(), 3 * ClockedCard::kPeriodBytes) << "nothing pulled while paused";
  ASSERT_EQ(pf::waveOutRestart(h), pf::MMSYSERR_NOERROR);
  pf::RunFor(100ms);
  EXPECT_EQ(card->played->bytes, bytes);
  EXPECT_NE(header.dwFlags & pf::WHDR_DONE, 0u);
  ASSERT_EQ(pf::waveOutClose(h), pf::MMSYSERR_NOERROR);
  const int pulls = card->played->pulls;
  pf::RunFor(100ms);
  EXPECT_EQ(card->played->pulls, pulls) << "a closed device's session stops its clock";
  pf::UnregisterWaveDeviceSource(token);
}

// Three lines in one setting, a call on each: what cWave plays on a line's
// wave output reaches that call's far end only, and what it records from a
// line's wave input is that call's far end only.
TEST_F(DeviceBackends, EachLineCarriesOnlyItsOwnCallsAudio) {
  constexpr pf::DWORD kLines = 3;
  pf::sim::ConfigureSimTelephony(pf::sim::SimTelephonyConfig::WithLines(kLines));
  std::vector<std::unique_ptr<LineCall>> calls;
  std::vector<std::vector<std::uint8_t>> says, plays;
  for (pf::DWORD line = 0; line < kLines; ++line) {
    says.push_back(PatternBytes(1600, 100 + line));
    plays.push_back(PatternBytes(4000, 200 + line));
    WritePcm("voice" + std::to_string(line) + ".wav", PcmFormat(8000, 16, 1), says.back());
    calls.push_back(std::make_unique<LineCall>(line));
    calls.back()->Connect();
  }
  // Each far end starts speaking now, when the recordings below start: it
  // speaks on the clock, and the later calls took a while to connect.
  for (pf::DWORD line = 0; line < kLines; ++line)
    pf::sim::SetFarEndAudioSource(line, pf::sim::SimAudioSource::WavFile(Path("voice" + std::to_string(line) + ".wav"), false));
  auto idOf = [](pf::HLINE open, const char* deviceClass) {
    struct {
      pf::VARSTRING fixed;
      std::uint8_t area[8];
    } id{};
    id.fixed.dwTotalSize = sizeof id;
    EXPECT_EQ(pf::lineGetID(open, 0, 0, pf::LINECALLSELECT_LINE, &id.fixed, deviceClass), 0);
    pf::DWORD value = 0;
    std::memcpy(&value, id.area, sizeof value);
    return value;
  };
  std::vector<std::unique_ptr<pf::ControlSite>> sites;
  std::vector<std::unique_ptr<cWave>> players;
  for (pf::DWORD line = 0; line < kLines; ++line) {
    pf::sim::ClearFarEndReceivedAudio(line);
    sites.push_back(std::make_unique<pf::ControlSite>());
    players.push_back(std::make_unique<cWave>(*sites.back()));
    ASSERT_EQ(players.back()->Init(), 0);
    std::int32_t device = static_cast<std::int32_t>(idOf(calls[line]->line(), "wave/out"));
    std::int32_t bufferSize = 800;
    EXPECT_EQ(device, static_cast<std::int32_t>(1 + line));
    const auto file = WritePcm("play" + std::to_string(line) + ".wav", PcmFormat(8000, 16, 1), plays[line]);
    ASSERT_EQ(players.back()->PlayStart(file, device, bufferSize), 0);
  }
  // Each control records its line's input meanwhile.
  for (pf::DWORD line = 0; line < kLines; ++line) {
    const auto in = static_cast<std::int32_t>(idOf(calls[line]->line(), "wave/in"));
    EXPECT_EQ(in, static_cast<std::int32_t>(1 + line));
    ASSERT_EQ(players[line]->RecordStart(in, WidePath("rec" + std::to_string(line) + ".wav"), PcmFormat(8000, 16, 1),
                                         800),
              0);
  }
  pf::RunFor(500ms);
  for (pf::DWORD line = 0; line < kLines; ++line) {
    SCOPED_TRACE(line);
    EXPECT_EQ(pf::sim::FarEndReceivedAudio(line), plays[line]);
    ASSERT_EQ(players[line]->RecordStop(), 0);
    const auto recorded = pf::wavfile::ReadWavFile(Path("rec" + std::to_string(line) + ".wav"));
    ASSERT_TRUE(recorded);
    ASSERT_GE(recorded->data.size(), says[line].size());
    EXPECT_TRUE(std::equal(says[line].begin(), says[line].end(), recorded->data.begin()))
        << "the line's own far end, from the start";
  }
  // Line 1's call ends: its output carries nothing more, the others go on.
  calls[1]->Disconnect();
  for (pf::DWORD line = 0; line < kLines; ++line) pf::sim::ClearFarEndReceivedAudio(line);
  for (pf::DWORD line = 0; line < kLines; ++line) {
    std::int32_t device = static_cast<std::int32_t>(1 + line), bufferSize = 800;
    const auto file = WidePath("play" + std::to_string(line) + ".wav");
    ASSERT_EQ(players[line]->PlayStart(file, device, bufferSize), 0);
  }
  pf::RunFor(500ms);
  EXPECT_EQ(pf::sim::FarEndReceivedAudio(0), plays[0]);
  EXPECT_TRUE(pf::sim::FarEndReceivedAudio(1).empty());
  EXPECT_EQ(pf::sim::FarEndReceivedAudio(2), plays[2]);
  for (auto& p : players) p->DeInit();
}

}  // namespace
}  // namespace corvane::testing

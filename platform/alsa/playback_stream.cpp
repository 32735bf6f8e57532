// Playback on a sound device, on the card's clock: at each wake-up the
// stream pulls from the wave device as many frames as the card has room
// for and writes them. When the client has nothing more queued (or has
// paused), the card plays out what it holds and stops; that stop is no
// underrun and is not counted as one. Frames pulled are never dropped: a
// write the card did not take (after an underrun) is written again first,
// so the position the wave device reports stays what the card was given.
#include <algorithm>
#include <vector>

#include "platform/alsa/card_stream.h"
#include "platform/alsa/sound_backend.h"

namespace corvane::platform::alsa {

namespace {

class PlaybackStream final : public WaveRenderSession {
 public:
  PlaybackStream(std::unique_ptr<PcmStream> pcm, std::shared_ptr<DeviceStatus> status)
      : pcm_(pcm.get()), card_(std::move(pcm), std::move(status)) {}

  bool OwnsClock() const override { return true; }
  void AttachFeed(std::shared_ptr<WaveRenderFeed> feed) override {
    feed_ = std::move(feed);
    card_.Start([this] { Tick(); });
  }
  // What the card holds and what waits for room in it.
  std::uint64_t UnplayedMicroseconds() const override {
    const std::uint64_t frames = pcm_->Delay() + pending_.size() / pcm_->frameBytes();
    return frames * 1'000'000u / pcm_->rate();
  }
  void Hold(bool paused) override { pcm_->Pause(paused); }
  void Discard() override {
    pcm_->Drop();
    pending_.clear();
    idle_ = true;
  }

 private:
  void Tick() {
    if (idle_) pcm_->ResumeAfterIdle();
    snd_pcm_uframes_t room = pcm_->Avail();
    const std::size_t fb = pcm_->frameBytes();
    while (room > 0 && !pcm_->failed()) {
      if (pending_.empty()) {
        const snd_pcm_uframes_t frames = std::min(room, pcm_->periodFrames());
        // Pulled into a scratch buffer: while the feed runs, the card's
        // account of what it holds must not count the space asked for.
        scratch_.resize(frames * fb);
        const std::size_t got = feed_->Pull(scratch_.data(), scratch_.size());
        pending_.assign(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(got - got % fb));
        idle_ = got < frames * fb;
        if (pending_.empty()) break;
      }
      const snd_pcm_uframes_t frames = std::min<snd_pcm_uframes_t>(room, pending_.size() / fb);
      const snd_pcm_uframes_t written = pcm_->Write(pending_.data(), frames);
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(written * fb));
      if (written < frames) break;  // the card is full after all; the rest goes next time
      room -= written;
      if (idle_) break;
    }
    // Less than the card waits for before it starts: it starts anyway.
    if (idle_) pcm_->StartIfWaiting();
    if (card_.ReportFailed()) feed_->Fail();
  }

  PcmStream* const pcm_;  // owned by card_
  std::shared_ptr<WaveRenderFeed> feed_;
  std::vector<std::uint8_t> scratch_;
  std::vector<std::uint8_t> pending_;  // pulled, not yet taken by the card
  bool idle_ = false;                   // the last pull found less than the card had room for
  CardStream card_;
};

}  // namespace

std::unique_ptr<WaveRenderSession> OpenPlaybackStream(SoundDevice& device, const WAVEFORMATEX& format) {
  std::unique_ptr<PcmStream> pcm = device.OpenPcm(SND_PCM_STREAM_PLAYBACK, format);
  if (!pcm) return nullptr;
  return std::make_unique<PlaybackStream>(std::move(pcm), device.sharedStatus());
}

}  // namespace corvane::platform::alsa

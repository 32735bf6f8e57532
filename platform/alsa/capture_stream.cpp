// Capture from a sound device, on the card's clock: at each wake-up the
// stream reads every frame the card holds and pushes it to the wave
// device, which fills the client's buffers in order. The card runs from
// the open; what it hears before the client starts is dropped there.
#include <algorithm>
#include <vector>

#include "platform/alsa/card_stream.h"
#include "platform/alsa/sound_backend.h"

namespace corvane::platform::alsa {

namespace {

class CaptureStream final : public WaveCaptureSession {
 public:
  CaptureStream(std::unique_ptr<PcmStream> pcm, std::shared_ptr<DeviceStatus> status)
      : pcm_(pcm.get()), card_(std::move(pcm), std::move(status)) {}

  bool OwnsClock() const override { return true; }
  void AttachFeed(std::shared_ptr<WaveCaptureFeed> feed) override {
    feed_ = std::move(feed);
    pcm_->Start();
    card_.Start([this] { Tick(); });
  }

 private:
  void Tick() {
    snd_pcm_uframes_t held = pcm_->Avail();
    const std::size_t fb = pcm_->frameBytes();
    while (held > 0 && !pcm_->failed()) {
      const snd_pcm_uframes_t frames = std::min(held, pcm_->periodFrames());
      period_.resize(frames * fb);
      pcm_->Read(period_.data(), frames);
      if (pcm_->failed()) break;
      feed_->Push(period_.data(), period_.size());
      held -= frames;
    }
    if (card_.ReportFailed()) feed_->Fail();
  }

  PcmStream* const pcm_;  // owned by card_
  std::shared_ptr<WaveCaptureFeed> feed_;
  std::vector<std::uint8_t> period_;
  CardStream card_;
};

}  // namespace

std::unique_ptr<WaveCaptureSession> OpenCaptureStream(SoundDevice& device, const WAVEFORMATEX& format) {
  std::unique_ptr<PcmStream> pcm = device.OpenPcm(SND_PCM_STREAM_CAPTURE, format);
  if (!pcm) return nullptr;
  return std::make_unique<CaptureStream>(std::move(pcm), device.sharedStatus());
}

}  // namespace corvane::platform::alsa

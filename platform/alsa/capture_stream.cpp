// Capture from a sound device, on the card's clock: at each wake-up the
// stream reads every frame the card holds and pushes it to the wave
// device, which fills the client's buffers in order. The card runs from
// the open; what it hears before the client starts is dropped there.
#include <algorithm>
#include <vector>

#include "corvane/platform/memory.h"
#include "platform/alsa/sound_backend.h"
#include "platform/alsa/stream_clock.h"

namespace corvane::platform::alsa {

namespace {

class CaptureStream final : public WaveCaptureSession {
 public:
  CaptureStream(std::unique_ptr<PcmStream> pcm, std::shared_ptr<DeviceStatus> status)
      : pcm_(std::move(pcm)),
        status_(std::move(status)),
        clock_(std::chrono::microseconds(pcm_->periodFrames() * 500'000ull / pcm_->rate())) {}
  ~CaptureStream() override {
    clock_.Stop();
    status_->Update(*pcm_, reported_);
  }

  bool OwnsClock() const override { return true; }
  void AttachFeed(std::shared_ptr<WaveCaptureFeed> feed) override {
    feed_ = std::move(feed);
    pcm_->Start();
    clock_.Start([this] { Tick(); });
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
    status_->Update(*pcm_, reported_);
    if (pcm_->failed()) {
      clock_.Stop();
      SetLastError(static_cast<std::uint32_t>(-pcm_->lastError()));
      feed_->Fail();
    }
  }

  std::unique_ptr<PcmStream> pcm_;
  std::shared_ptr<DeviceStatus> status_;
  std::shared_ptr<WaveCaptureFeed> feed_;
  std::vector<std::uint8_t> period_;
  std::uint32_t reported_ = 0;
  StreamClock clock_;
};

}  // namespace

std::unique_ptr<WaveCaptureSession> OpenCaptureStream(SoundDevice& device, const WAVEFORMATEX& format) {
  std::unique_ptr<PcmStream> pcm = device.OpenPcm(SND_PCM_STREAM_CAPTURE, format);
  if (!pcm) return nullptr;
  return std::make_unique<CaptureStream>(std::move(pcm), device.sharedStatus());
}

}  // namespace corvane::platform::alsa

// Playback on a sound device: what the wave device plays goes to the PCM.
#include <vector>

#include "platform/alsa/sound_backend.h"

namespace corvane::platform::alsa {

namespace {

class PlaybackStream final : public WaveRenderSession {
 public:
  PlaybackStream(std::unique_ptr<PcmStream> pcm, std::shared_ptr<DeviceStatus> status)
      : pcm_(std::move(pcm)), status_(std::move(status)) {}
  ~PlaybackStream() override { status_->Update(*pcm_, reported_); }

  void Render(const std::uint8_t* bytes, std::size_t count) override {
    const snd_pcm_uframes_t frames = count / pcm_->frameBytes();
    pcm_->Write(bytes, frames);
    status_->Update(*pcm_, reported_);
  }

 private:
  std::unique_ptr<PcmStream> pcm_;
  std::shared_ptr<DeviceStatus> status_;
  std::uint32_t reported_ = 0;
};

}  // namespace

std::unique_ptr<WaveRenderSession> OpenPlaybackStream(SoundDevice& device, const WAVEFORMATEX& format) {
  int error = 0;
  std::unique_ptr<PcmStream> pcm =
      PcmStream::Open(device.config(), device.name(), SND_PCM_STREAM_PLAYBACK, format, &error);
  if (!pcm) {
    device.status().OpenFailed(error);
    return nullptr;
  }
  device.status().Opened();
  return std::make_unique<PlaybackStream>(std::move(pcm), device.sharedStatus());
}

}  // namespace corvane::platform::alsa

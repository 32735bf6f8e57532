// Capture from a sound device: the wave device's buffers fill from the PCM.
#include "platform/alsa/sound_backend.h"

namespace corvane::platform::alsa {

namespace {

class CaptureStream final : public WaveCaptureSession {
 public:
  CaptureStream(std::unique_ptr<PcmStream> pcm, std::shared_ptr<DeviceStatus> status)
      : pcm_(std::move(pcm)), status_(std::move(status)) {}
  ~CaptureStream() override { status_->Update(*pcm_, reported_); }

  void Capture(std::uint8_t* bytes, std::size_t count) override {
    if (!started_) {
      pcm_->Start();
      started_ = true;
    }
    pcm_->Read(bytes, count / pcm_->frameBytes());
    status_->Update(*pcm_, reported_);
  }

 private:
  std::unique_ptr<PcmStream> pcm_;
  std::shared_ptr<DeviceStatus> status_;
  std::uint32_t reported_ = 0;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<WaveCaptureSession> OpenCaptureStream(SoundDevice& device, const WAVEFORMATEX& format) {
  int error = 0;
  std::unique_ptr<PcmStream> pcm =
      PcmStream::Open(device.config(), device.name(), SND_PCM_STREAM_CAPTURE, format, &error);
  if (!pcm) {
    device.status().OpenFailed(error);
    return nullptr;
  }
  device.status().Opened();
  return std::make_unique<CaptureStream>(std::move(pcm), device.sharedStatus());
}

}  // namespace corvane::platform::alsa

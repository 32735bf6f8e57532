// A sound device of the machine (or of a given ALSA configuration) as a
// wave device: its hint name as the product name, the layouts it takes
// natively, and streams on its PCM.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "corvane/platform/wave_backend.h"
#include "platform/alsa/alsa_config.h"
#include "platform/alsa/device_status.h"
#include "platform/alsa/format_probe.h"

namespace corvane::platform::alsa {

// What both directions share: the description and the format choice.
class SoundDevice {
 public:
  SoundDevice(AlsaConfig config, std::string name, std::vector<NativeLayout> layouts, bool preferred);

  WaveDeviceDescription Describe() const;
  bool Takes(const WAVEFORMATEX& format) const;
  // The client's own format where the device takes it; otherwise the
  // nearest native layout: the client's rate, else 48 or 44.1 kHz, else
  // the highest; its channels, else stereo, else mono; its sample format,
  // else 16-bit.
  WAVEFORMATEX Nearest(const WAVEFORMATEX& client) const;

  // The device's PCM set up for `format`; nullptr when it does not open,
  // with the error kept in the status and as the thread's last error.
  std::unique_ptr<PcmStream> OpenPcm(snd_pcm_stream_t stream, const WAVEFORMATEX& format);

  const std::string& name() const { return name_; }
  DeviceStatus& status() { return *status_; }
  std::shared_ptr<DeviceStatus> sharedStatus() const { return status_; }

 private:
  AlsaConfig config_;
  std::string name_;
  std::vector<NativeLayout> layouts_;
  bool preferred_;
  std::shared_ptr<DeviceStatus> status_ = std::make_shared<DeviceStatus>();
};

class SoundOutput final : public WaveOutBackend, public SoundDevice {
 public:
  using SoundDevice::SoundDevice;
  WaveDeviceDescription Describe() const override;
  bool SupportsFormat(const WAVEFORMATEX& format) const override { return Takes(format); }
  WAVEFORMATEX NativeFormatFor(const WAVEFORMATEX& client) const override { return Nearest(client); }
  std::unique_ptr<WaveRenderSession> OpenRender(const WAVEFORMATEX& format) override;
};

class SoundInput final : public WaveInBackend, public SoundDevice {
 public:
  using SoundDevice::SoundDevice;
  WaveDeviceDescription Describe() const override { return SoundDevice::Describe(); }
  bool SupportsFormat(const WAVEFORMATEX& format) const override { return Takes(format); }
  WAVEFORMATEX NativeFormatFor(const WAVEFORMATEX& client) const override { return Nearest(client); }
  std::unique_ptr<WaveCaptureSession> OpenCapture(const WAVEFORMATEX& format) override;
};

// The streams each direction opens (playback_stream.cpp, capture_stream.cpp).
std::unique_ptr<WaveRenderSession> OpenPlaybackStream(SoundDevice& device, const WAVEFORMATEX& format);
std::unique_ptr<WaveCaptureSession> OpenCaptureStream(SoundDevice& device, const WAVEFORMATEX& format);

}  // namespace corvane::platform::alsa

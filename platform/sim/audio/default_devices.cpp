/*
 * Supplies the wave device table with one simulated output and one simulated input. A source
 * registered while globals are initialized makes both backends when it is asked for devices; the
 * input gets the configured audio source at that moment, while the output consults the
 * configuration at each open. Opening a backend gives a session of its own: a render session
 * appends what is played to a capture, if there is one, and a capture session pulls its bytes from
 * a sample source.
 */
#include "platform/sim/audio/default_devices.h"

#include <string>

#include "corvane/platform/wave_device.h"
#include "corvane/platform/wave_source.h"
#include "platform/sim/audio/sample_source.h"
#include "platform/sim/audio/sim_audio_state.h"
#include "platform/wavedev/wave_format.h"

namespace corvane::platform::wavedev {

namespace {

constexpr std::uint16_t kManufacturerId = 0x00FF;
constexpr std::uint32_t kDriverVersion = 0x0100;

// Plain PCM at 8 or 16 bits, mono or stereo, 8 to 48 kHz. The mapper
// converts anything else to 16 bits at the client's rate (44.1 kHz when
// that rate is out of range), keeping mono or stereo.
class DefaultDevice {
 protected:
  static WaveDeviceDescription Description(const char* name, std::uint16_t productId, bool output) {
    WaveDeviceDescription d;
    d.name = name;
    d.manufacturerId = kManufacturerId;
    d.productId = productId;
    d.driverVersion = kDriverVersion;
    d.channels = 2;
    d.formats = StandardFormatMask(2);
    d.support = output ? WAVECAPS_SAMPLEACCURATE : 0;
    return d;
  }
  // A client at 96 kHz with six channels gets 44100 Hz stereo; one at 22050 Hz mono keeps its rate
  // and its single channel. The limits 8000 and 48000 count as in range.
  static WAVEFORMATEX NativeFor(const WAVEFORMATEX& client) {
    const std::uint32_t rate =
        client.nSamplesPerSec >= 8000 && client.nSamplesPerSec <= 48000 ? client.nSamplesPerSec : 44100;
    return MakePcmFormat(rate, 16, client.nChannels >= 2 ? 2 : 1);
  }
};

class DefaultRender final : public WaveRenderSession {
 public:
  explicit DefaultRender(std::shared_ptr<sim::CapturedAudio> capture) : capture_(std::move(capture)) {}
  void Render(const std::uint8_t* bytes, std::size_t count) override {
    // Null when the configuration asked for no capture at the time of the open; the audio is then
    // dropped.
    if (capture_) AppendToCapture(*capture_, bytes, count);
  }

 private:
  std::shared_ptr<sim::CapturedAudio> capture_;
};

class DefaultOutput final : public WaveOutBackend, DefaultDevice {
 public:
  WaveDeviceDescription Describe() const override { return Description("Corvane Default Output", 1, true); }
  bool SupportsFormat(const WAVEFORMATEX& f) const override { return IsPlainPcm(f); }
  WAVEFORMATEX NativeFormatFor(const WAVEFORMATEX& client) const override { return NativeFor(client); }
  std::unique_ptr<WaveRenderSession> OpenRender(const WAVEFORMATEX& format) override {
    // Each open asks for a new capture, so two opens do not mix their bytes, and a changed setting
    // counts from the next open.
    return std::make_unique<DefaultRender>(StartDefaultOutputCapture(format));
  }
};

class DefaultInput final : public WaveInBackend, DefaultDevice {
 public:
  explicit DefaultInput(sim::SimAudioSource source) : source_(std::move(source)) {}
  WaveDeviceDescription Describe() const override { return Description("Corvane Default Input", 2, false); }
  bool SupportsFormat(const WAVEFORMATEX& f) const override { return IsPlainPcm(f); }
  WAVEFORMATEX NativeFormatFor(const WAVEFORMATEX& client) const override { return NativeFor(client); }
  std::unique_ptr<WaveCaptureSession> OpenCapture(const WAVEFORMATEX& format) override {
    // A fresh sample source for each open: the session starts at the beginning of the tone, noise
    // or clip, and a WAV file is read again here.
    return std::make_unique<SourceCapture>(MakeSampleSource(source_, format));
  }

 private:
  sim::SimAudioSource source_;
};

// The default pair, made again from the configuration each time the table
// is built.
class DefaultDeviceSource final : public WaveDeviceSource {
 public:
  void AddDevices(WaveDeviceSink& sink) override {
    sink.AddOutput(MakeDefaultOutput());
    // SimConfig locks the audio state's mutex, so this must not run on a thread that already holds
    // it.
    sink.AddInput(MakeDefaultInput(SimConfig().defaultInput));
  }
};

// Initializing this global is what registers the source; nothing calls into this file to do it.
const WaveSourceToken g_source = RegisterWaveDeviceSource(std::make_shared<DefaultDeviceSource>(), kDefaultDevices);

}  // namespace

SourceCapture::SourceCapture(std::unique_ptr<SampleSource> source) : source_(std::move(source)) {}
SourceCapture::~SourceCapture() = default;
void SourceCapture::Capture(std::uint8_t* bytes, std::size_t count) { source_->Fill(bytes, count); }

std::shared_ptr<WaveOutBackend> MakeDefaultOutput() { return std::make_shared<DefaultOutput>(); }
std::shared_ptr<WaveInBackend> MakeDefaultInput(const sim::SimAudioSource& source) {
  return std::make_shared<DefaultInput>(source);
}

}  // namespace corvane::platform::wavedev

#include "platform/sim/telephony/sim_line_devices.h"

#include <cstring>
#include <string>

#include "corvane/platform/wave_device.h"
#include "platform/sim/audio/sample_source.h"
#include "platform/wavedev/wave_format.h"

namespace corvane::platform::simline {

namespace {

constexpr std::uint16_t kManufacturerId = 0x00FF;
constexpr std::uint32_t kDriverVersion = 0x0100;
constexpr std::uint16_t kOutputProductId = 3;
constexpr std::uint16_t kInputProductId = 4;

// Line devices take only the line's own format, 8 kHz 16-bit mono.
class LineDevice {
 protected:
  LineDevice(std::uint32_t line, std::shared_ptr<LineAudio> audio) : line_(line), audio_(std::move(audio)) {}
  WaveDeviceDescription Description(const char* what, std::uint16_t productId) const {
    WaveDeviceDescription d;
    d.name = "Corvane Line " + std::to_string(line_) + " " + what;
    d.manufacturerId = kManufacturerId;
    d.productId = productId;
    d.driverVersion = kDriverVersion;
    d.channels = 1;
    d.formats = WAVE_INVALIDFORMAT;  // no standard rate: the line runs at 8 kHz
    return d;
  }
  static bool IsLineFormat(const WAVEFORMATEX& f) { return wavedev::SameFormat(f, sim::LineAudioFormat()); }
  std::uint32_t line_;
  std::shared_ptr<LineAudio> audio_;
};

class LineRender final : public WaveRenderSession {
 public:
  explicit LineRender(std::shared_ptr<LineAudio> audio) : audio_(std::move(audio)) {}
  void Render(const std::uint8_t* bytes, std::size_t count) override { audio_->Hear(bytes, count); }

 private:
  std::shared_ptr<LineAudio> audio_;
};

class LineOutput final : public WaveOutBackend, LineDevice {
 public:
  LineOutput(std::uint32_t line, std::shared_ptr<LineAudio> audio) : LineDevice(line, std::move(audio)) {}
  WaveDeviceDescription Describe() const override { return Description("Out", kOutputProductId); }
  bool SupportsFormat(const WAVEFORMATEX& f) const override { return IsLineFormat(f); }
  WAVEFORMATEX NativeFormatFor(const WAVEFORMATEX&) const override { return sim::LineAudioFormat(); }
  std::unique_ptr<WaveRenderSession> OpenRender(const WAVEFORMATEX&) override {
    return std::make_unique<LineRender>(audio_);
  }
};

// Records the far end while a call is connected, silence otherwise; the
// far end's voice starts again whenever its generation changes.
class LineCapture final : public WaveCaptureSession {
 public:
  explicit LineCapture(std::shared_ptr<LineAudio> audio) : audio_(std::move(audio)) {}
  void Capture(std::uint8_t* bytes, std::size_t count) override {
    const LineAudio::Voice voice = audio_->CurrentVoice();
    if (!voice.connected) {
      std::memset(bytes, 0, count);
      return;
    }
    if (!source_ || voice.generation != generation_) {
      source_ = wavedev::MakeSampleSource(voice.source, sim::LineAudioFormat());
      generation_ = voice.generation;
    }
    source_->Fill(bytes, count);
  }

 private:
  std::shared_ptr<LineAudio> audio_;
  std::uint64_t generation_ = 0;
  std::unique_ptr<wavedev::SampleSource> source_;
};

class LineInput final : public WaveInBackend, LineDevice {
 public:
  LineInput(std::uint32_t line, std::shared_ptr<LineAudio> audio) : LineDevice(line, std::move(audio)) {}
  WaveDeviceDescription Describe() const override { return Description("In", kInputProductId); }
  bool SupportsFormat(const WAVEFORMATEX& f) const override { return IsLineFormat(f); }
  WAVEFORMATEX NativeFormatFor(const WAVEFORMATEX&) const override { return sim::LineAudioFormat(); }
  std::unique_ptr<WaveCaptureSession> OpenCapture(const WAVEFORMATEX&) override {
    return std::make_unique<LineCapture>(audio_);
  }
};

}  // namespace

std::shared_ptr<WaveOutBackend> MakeLineOutput(std::uint32_t line, std::shared_ptr<LineAudio> audio) {
  return std::make_shared<LineOutput>(line, std::move(audio));
}
std::shared_ptr<WaveInBackend> MakeLineInput(std::uint32_t line, std::shared_ptr<LineAudio> audio) {
  return std::make_shared<LineInput>(line, std::move(audio));
}

}  // namespace corvane::platform::simline

#include "platform/sim/telephony/sim_line_devices.h"

#include <algorithm>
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

// The bytes of line audio in `span` of time, whole frames (negative for a
// negative span).
std::int64_t LineBytesIn(Duration span) {
  const WAVEFORMATEX f = sim::LineAudioFormat();
  return span.count() * static_cast<std::int64_t>(f.nSamplesPerSec) / 1000000 * f.nBlockAlign;
}

// Records the far end while a call is connected, silence otherwise. The far
// end speaks on the clock from the moment its voice started (the call's
// connection, or a new source), whether anyone records or not: a capture
// opened later joins it where it has got to, so what it said meanwhile is
// gone, as on a real line. A voice that starts while the capture is open is
// joined at the first bytes after it, taken to end now. Once joined, the
// voice goes on without gaps.
class LineCapture final : public WaveCaptureSession {
 public:
  explicit LineCapture(std::shared_ptr<LineAudio> audio) : audio_(std::move(audio)), opened_(Clock::Now()) {}
  void Capture(std::uint8_t* bytes, std::size_t count) override {
    const LineAudio::Voice voice = audio_->CurrentVoice();
    const bool firstBytes = !captured_;
    captured_ = true;
    if (!voice.connected) {
      std::memset(bytes, 0, count);
      return;
    }
    if (!source_ || voice.generation != generation_) {
      source_ = wavedev::MakeSampleSource(voice.source, sim::LineAudioFormat());
      generation_ = voice.generation;
      // The stream's first bytes start at the open; later ones end now.
      const std::int64_t gone = firstBytes && voice.since <= opened_
                                    ? LineBytesIn(opened_ - voice.since)
                                    : LineBytesIn(Clock::Now() - voice.since) - static_cast<std::int64_t>(count);
      Skip(gone > 0 ? static_cast<std::uint64_t>(gone) : 0);
    }
    source_->Fill(bytes, count);
  }

 private:
  void Skip(std::uint64_t bytes) {
    std::uint8_t scrap[4096];
    while (bytes > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, sizeof scrap));
      source_->Fill(scrap, n);
      bytes -= n;
    }
  }

  std::shared_ptr<LineAudio> audio_;
  const TimePoint opened_;
  bool captured_ = false;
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

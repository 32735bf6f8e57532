/*
 * Implements two pairs of wave devices: a default output and input that accept plain PCM, and an
 * output and input tied to one phone line that accept just that line's format. The backends
 * describe themselves, judge formats and open sessions; the sessions move the bytes. Rendered
 * audio goes to a capture or to the line's far end, and recorded audio comes from a SampleSource.
 * The shared simulation state is reached through the functions of sim_audio_state.h, which do
 * their own locking, so the sessions hold no lock themselves.
 */
#include "platform/wavedev/embedded_devices.h"

#include <cstring>
#include <string>

#include "corvane/platform/line_audio.h"
#include "corvane/platform/wave_device.h"
#include "platform/wavedev/sample_source.h"
#include "platform/wavedev/sim_audio_state.h"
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
  // Shared by both default devices; they differ in name, product id and the sample-accurate flag,
  // which the output alone reports. The format mask is asked for two channels to agree with the
  // channel count.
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
  // Both rate limits are inclusive, and the result is 16-bit whatever the client's sample size. A
  // client at 11025 Hz in 8-bit stereo gets 11025 Hz, 16-bit stereo; one at 96000 Hz with six
  // channels gets 44100 Hz, 16-bit stereo.
  static WAVEFORMATEX NativeFor(const WAVEFORMATEX& client) {
    const std::uint32_t rate =
        client.nSamplesPerSec >= 8000 && client.nSamplesPerSec <= 48000 ? client.nSamplesPerSec : 44100;
    return MakePcmFormat(rate, 16, client.nChannels >= 2 ? 2 : 1);
  }
};

class DefaultRender final : public WaveRenderSession {
 public:
  // A null capture is valid and means that the configuration keeps none; Render then discards the
  // bytes.
  explicit DefaultRender(std::shared_ptr<sim::CapturedAudio> capture) : capture_(std::move(capture)) {}
  void Render(const std::uint8_t* bytes, std::size_t count) override {
    if (capture_) AppendToCapture(*capture_, bytes, count);
  }

 private:
  // Shared with the list of captures, so the session can go on appending after a reset has emptied
  // that list.
  std::shared_ptr<sim::CapturedAudio> capture_;
};

class DefaultOutput final : public WaveOutBackend, DefaultDevice {
 public:
  WaveDeviceDescription Describe() const override { return Description("Corvane Default Output", 1, true); }
  bool SupportsFormat(const WAVEFORMATEX& f) const override { return IsPlainPcm(f); }
  WAVEFORMATEX NativeFormatFor(const WAVEFORMATEX& client) const override { return NativeFor(client); }
  // Each open starts a capture of its own, so the audio of two sessions is not mixed in one
  // record.
  std::unique_ptr<WaveRenderSession> OpenRender(const WAVEFORMATEX& format) override {
    return std::make_unique<DefaultRender>(StartDefaultOutputCapture(format));
  }
};

class SourceCapture final : public WaveCaptureSession {
 public:
  explicit SourceCapture(std::unique_ptr<SampleSource> source) : source_(std::move(source)) {}
  void Capture(std::uint8_t* bytes, std::size_t count) override { source_->Fill(bytes, count); }

 private:
  // Owned by the session: every open of the default input makes a new source rather than sharing a
  // read position.
  std::unique_ptr<SampleSource> source_;
};

class DefaultInput final : public WaveInBackend, DefaultDevice {
 public:
  explicit DefaultInput(sim::SimAudioSource source) : source_(std::move(source)) {}
  WaveDeviceDescription Describe() const override { return Description("Corvane Default Input", 2, false); }
  bool SupportsFormat(const WAVEFORMATEX& f) const override { return IsPlainPcm(f); }
  WAVEFORMATEX NativeFormatFor(const WAVEFORMATEX& client) const override { return NativeFor(client); }
  std::unique_ptr<WaveCaptureSession> OpenCapture(const WAVEFORMATEX& format) override {
    return std::make_unique<SourceCapture>(MakeSampleSource(source_, format));
  }

 private:
  // A copy taken when the device is made; sessions opened later are built from it, not from the
  // current configuration.
  sim::SimAudioSource source_;
};

// Line devices take only the line's own format, 8 kHz 16-bit mono.
class LineDevice {
 protected:
  explicit LineDevice(std::uint32_t line) : line_(line) {}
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
  // Both line devices judge formats by this one test, and their NativeFormatFor gives the same
  // format whatever the client asks, so a conversion has a single target.
  static bool IsLineFormat(const WAVEFORMATEX& f) { return SameFormat(f, sim::LineAudioFormat()); }
  std::uint32_t line_;
};

class LineRender final : public WaveRenderSession {
 public:
  explicit LineRender(std::uint32_t line) : line_(line) {}
  void Render(const std::uint8_t* bytes, std::size_t count) override {
    // Checked for every buffer, not at open: a device opened before the call connects starts to
    // reach the far end once it does, and what is played while unconnected is dropped.
    if (IsLineAudioConnected(line_)) AppendFarEndReceived(line_, bytes, count);
  }

 private:
  std::uint32_t line_;
};

class LineOutput final : public WaveOutBackend, LineDevice {
 public:
  explicit LineOutput(std::uint32_t line) : LineDevice(line) {}
  WaveDeviceDescription Describe() const override { return Description("Out", 3); }
  bool SupportsFormat(const WAVEFORMATEX& f) const override { return IsLineFormat(f); }
  WAVEFORMATEX NativeFormatFor(const WAVEFORMATEX&) const override { return sim::LineAudioFormat(); }
  // The format is not looked at because the device supports one only; the session needs just the
  // line number.
  std::unique_ptr<WaveRenderSession> OpenRender(const WAVEFORMATEX&) override {
    return std::make_unique<LineRender>(line_);
  }
};

// Records the far end while the call is connected, silence otherwise; the
// far end's voice starts again whenever its generation changes.
class LineCapture final : public WaveCaptureSession {
 public:
  explicit LineCapture(std::uint32_t line) : line_(line) {}
  void Capture(std::uint8_t* bytes, std::size_t count) override {
    if (!IsLineAudioConnected(line_)) {
      // Zero bytes are silence because the line's samples are 16-bit signed; the source is not
      // read, so it does not advance while the line is unconnected.
      std::memset(bytes, 0, count);
      return;
    }
    FarEndVoice voice = FarEndVoiceOf(line_);
    // The null test is needed for the first buffer: generation_ starts at 0, as does a far end's
    // count, so comparing the two would not create a source. After that, a change from 0 to 1,
    // say, replaces the source and the voice starts from its beginning in this buffer.
    if (!source_ || voice.generation != generation_) {
      source_ = MakeSampleSource(voice.source, sim::LineAudioFormat());
      generation_ = voice.generation;
    }
    source_->Fill(bytes, count);
  }

 private:
  std::uint32_t line_;
  std::uint64_t generation_ = 0;
  std::unique_ptr<SampleSource> source_;
};

class LineInput final : public WaveInBackend, LineDevice {
 public:
  explicit LineInput(std::uint32_t line) : LineDevice(line) {}
  WaveDeviceDescription Describe() const override { return Description("In", 4); }
  bool SupportsFormat(const WAVEFORMATEX& f) const override { return IsLineFormat(f); }
  WAVEFORMATEX NativeFormatFor(const WAVEFORMATEX&) const override { return sim::LineAudioFormat(); }
  // Nothing is read from the far end here; the session fetches the voice with its first connected
  // buffer, so a source set after the open is still used.
  std::unique_ptr<WaveCaptureSession> OpenCapture(const WAVEFORMATEX&) override {
    return std::make_unique<LineCapture>(line_);
  }
};

}  // namespace

std::shared_ptr<WaveOutBackend> MakeDefaultOutput() { return std::make_shared<DefaultOutput>(); }
std::shared_ptr<WaveInBackend> MakeDefaultInput(const sim::SimAudioSource& source) {
  return std::make_shared<DefaultInput>(source);
}
std::shared_ptr<WaveOutBackend> MakeLineOutput(std::uint32_t line) { return std::make_shared<LineOutput>(line); }
std::shared_ptr<WaveInBackend> MakeLineInput(std::uint32_t line) { return std::make_shared<LineInput>(line); }

}  // namespace corvane::platform::wavedev

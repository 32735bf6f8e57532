/*
 * Produces the bytes a simulated input or far end delivers. MakeSampleSource picks one of two
 * sources: one computes silence, tone or noise frame by frame, the other plays a WAV file held in
 * memory in the wanted format. Both keep their place between Fill calls, so consecutive calls give
 * one unbroken stream as long as they ask for whole frames. Neither takes a lock, so two threads
 * must not fill from one source at once.
 */
#include "platform/sim/audio/sample_source.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "platform/sim/audio/wav_clip.h"
#include "platform/wavedev/stream_converter.h"
#include "platform/wavedev/wave_format.h"

namespace corvane::platform::wavedev {

namespace {

// Writes one sample value in [-1, 1] into every channel of a frame.
void PutFrame(std::uint8_t* frame, const WAVEFORMATEX& format, double value) {
  for (std::uint16_t c = 0; c < format.nChannels; ++c) {
    if (format.wBitsPerSample == 8) {
      // 8-bit PCM is unsigned with silence at 128, so values land in 1 to 255: 0.5 gives 191.5,
      // rounded to 192.
      frame[c] = static_cast<std::uint8_t>(std::lround(128.0 + value * 127.0));
    } else {
      // 16-bit PCM is signed and little-endian: 0.5 gives 16384, stored as the bytes 0x00 0x40.
      // Scaling by 32767 keeps both 1 and -1 in range.
      auto v = static_cast<std::int16_t>(std::lround(value * 32767.0));
      frame[2 * c] = static_cast<std::uint8_t>(v & 0xFF);
      frame[2 * c + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }
  }
}

// Silence, tone and noise: one value per frame from a generator.
class GeneratedSource final : public SampleSource {
 public:
  GeneratedSource(const sim::SimAudioSource& source, const WAVEFORMATEX& format)
      : source_(source), format_(format), noiseState_(source.seed) {}

  void Fill(std::uint8_t* out, std::size_t count) override {
    const std::size_t block = format_.nBlockAlign;
    for (std::size_t off = 0; off + block <= count; off += block) PutFrame(out + off, format_, Next());
  }

 private:
  double Next() {
    switch (source_.kind) {
      case sim::SimAudioSource::Kind::kTone: {
        // The phase comes from the frame count, not a running sum, so rounding errors do not build
        // up. At 1000 Hz and 8000 frames a second, frame 2 is a quarter period in and gives the
        // full amplitude.
        double v = source_.amplitude * std::sin(2.0 * std::numbers::pi * source_.frequencyHz *
                                              static_cast<double>(frame_) / format_.nSamplesPerSec);
        ++frame_;
        return v;
      }
      case sim::SimAudioSource::Kind::kNoise:
        // A linear congruential generator: the same seed gives the same noise.
        noiseState_ = noiseState_ * 1664525u + 1013904223u;
        // The upper 24 bits are mapped to [-1, 1). From seed 0 the first state is 1013904223, its
        // upper bits are 3960563, and the result is about -0.53 times the amplitude.
        return source_.amplitude * ((static_cast<double>(noiseState_ >> 8) / double(1u << 24)) * 2.0 - 1.0);
      default:
        return 0.0;
    }
  }

  sim::SimAudioSource source_;
  WAVEFORMATEX format_;
  std::uint64_t frame_ = 0;
  std::uint32_t noiseState_;
};

// The audio of a WAV file, already in the wanted format.
class ClipSource final : public SampleSource {
 public:
  ClipSource(std::vector<std::uint8_t> data, bool loop, const WAVEFORMATEX& format)
      : data_(std::move(data)), loop_(loop), silence_(format.wBitsPerSample == 8 ? 0x80 : 0) {
    // Drops a partial last frame (10 bytes at 4 a frame become 8); otherwise each new loop would
    // start out of step with the frames.
    data_.resize(data_.size() - data_.size() % format.nBlockAlign);
  }

  void Fill(std::uint8_t* out, std::size_t count) override {
    while (count > 0) {
      // Without the check for empty data, a looped empty clip would copy 0 bytes forever; with it,
      // the clip falls through to silence.
      if (pos_ == data_.size() && loop_ && !data_.empty()) pos_ = 0;
      if (pos_ == data_.size()) {
        std::memset(out, silence_, count);
        return;
      }
      std::size_t n = std::min(count, data_.size() - pos_);
      std::memcpy(out, data_.data() + pos_, n);
      pos_ += n;
      out += n;
      count -= n;
    }
  }

 private:
  std::vector<std::uint8_t> data_;
  bool loop_;
  std::uint8_t silence_;
  std::size_t pos_ = 0;
};

std::vector<std::uint8_t> LoadClipAs(const std::string& path, const WAVEFORMATEX& format) {
  std::optional<WavClip> clip = LoadWavClip(path);
  if (!clip) return {};
  if (SameFormat(clip->format.header(), format)) return std::move(clip->data);
  std::unique_ptr<StreamConverter> converter = OpenStreamConverter(clip->format.get(), &format);
  std::vector<std::uint8_t> out;
  if (!converter || !converter->Convert(clip->data.data(), clip->data.size(), out)) return {};
  return out;
}

}  // namespace

std::unique_ptr<SampleSource> MakeSampleSource(const sim::SimAudioSource& source, const WAVEFORMATEX& format) {
  if (source.kind == sim::SimAudioSource::Kind::kWavFile)
    return std::make_unique<ClipSource>(LoadClipAs(source.path, format), source.loop, format);
  return std::make_unique<GeneratedSource>(source, format);
}

}  // namespace corvane::platform::wavedev

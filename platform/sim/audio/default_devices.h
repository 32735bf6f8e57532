// The embedded default devices: output 0 plays to nowhere or into a capture
// a test reads, input 0 records from the configured source. A device
// source registered at load time adds them to the wave device table.
#pragma once

#include <memory>

#include "corvane/platform/sim_audio.h"
#include "corvane/platform/wave_backend.h"
#include "platform/sim/audio/sample_source.h"

namespace corvane::platform::wavedev {

std::shared_ptr<WaveOutBackend> MakeDefaultOutput();
std::shared_ptr<WaveInBackend> MakeDefaultInput(const sim::SimAudioSource& source);

// What an input session records from a sample source.
class SourceCapture final : public WaveCaptureSession {
 public:
  explicit SourceCapture(std::unique_ptr<SampleSource> source);
  ~SourceCapture() override;
  void Capture(std::uint8_t* bytes, std::size_t count) override;

 private:
  std::unique_ptr<SampleSource> source_;
};

}  // namespace corvane::platform::wavedev

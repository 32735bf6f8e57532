// Generators of the audio an embedded input device records or a simulated
// far end says: silence, a tone, noise, or a WAV file played once or looped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "corvane/platform/mmsystem.h"
#include "corvane/platform/sim_audio.h"

namespace corvane::platform::wavedev {

class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // Writes the next `count` bytes of audio (whole frames) in the source's format.
  virtual void Fill(std::uint8_t* out, std::size_t count) = 0;
};

// A source producing `format`, which is 8 or 16-bit integer PCM. A WAV file
// in another format is converted once, when the source is made; a file that
// cannot be read or converted gives silence.
std::unique_ptr<SampleSource> MakeSampleSource(const sim::SimAudioSource& source, const WAVEFORMATEX& format);

}  // namespace corvane::platform::wavedev

// The embedded wave devices and how to configure them.
//
// Output device 0 is the default output: it plays to nowhere, or into a
// capture a test can read. Input device 0 is the default input: it records
// from a chosen source. Each simulated phone line (sim_telephony.h) brings
// an output and an input device carrying its calls' audio in 8 kHz 16-bit
// mono PCM: what the host plays on the output reaches the far end, which
// keeps it; what the far end says arrives on the input. lineGetID tells
// which ids they have (with the default devices alone, line N's pair is
// 1 + N in each direction). Audio flows only while a call on the line is
// connected; otherwise the far end hears nothing and the input records
// silence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "corvane/platform/mmsystem.h"

namespace corvane::platform::sim {

// What an input device or a far end says.
struct SimAudioSource {
  enum class Kind { kSilence, kTone, kNoise, kWavFile };
  Kind kind = Kind::kSilence;
  double frequencyHz = 1000.0;  // tone
  double amplitude = 0.5;       // tone and noise, fraction of full scale
  std::uint32_t seed = 1;       // noise
  std::string path;             // WAV file (PCM, mu-law, A-law, ...)
  bool loop = true;             // WAV file: start again at the end, or silence

  static SimAudioSource Silence() { return {}; }
  static SimAudioSource Tone(double hz, double amplitude = 0.5) {
    SimAudioSource s;
    s.kind = Kind::kTone;
    s.frequencyHz = hz;
    s.amplitude = amplitude;
    return s;
  }
  static SimAudioSource Noise(double amplitude = 0.5, std::uint32_t seed = 1) {
    SimAudioSource s;
    s.kind = Kind::kNoise;
    s.amplitude = amplitude;
    s.seed = seed;
    return s;
  }
  static SimAudioSource WavFile(std::string path, bool loop) {
    SimAudioSource s;
    s.kind = Kind::kWavFile;
    s.path = std::move(path);
    s.loop = loop;
    return s;
  }
};

struct SimAudioConfig {
  // Keep what the default output plays (DefaultOutputCaptures).
  bool captureDefaultOutput = false;
  SimAudioSource defaultInput;
};

// Replaces the configuration and rebuilds the device table (devices added
// with AddWaveOutDevice / AddWaveInDevice are dropped, registered sources
// stay; open devices keep working until closed). A platform reset
// restores the default.
void ConfigureSimAudio(const SimAudioConfig& config);
SimAudioConfig CurrentSimAudioConfig();

// Audio that an output device played, in the format it played it.
struct CapturedAudio {
  WAVEFORMATEX format{};
  std::vector<std::uint8_t> bytes;
};

// One capture per open of the default output, oldest first (only while
// captureDefaultOutput is set).
std::vector<CapturedAudio> DefaultOutputCaptures();

// What the far end of simulated line N says: the source restarts each time
// a call on the line connects (or a new source is set) and runs on the
// platform clock from then, whether anyone records or not: an input that
// starts recording later hears it from where it has got to, and what it
// said before is gone, as on a real line. These act on the installed simulated
// lines; a new telephony configuration starts with silence and nothing
// heard.
void SetFarEndAudioSource(std::uint32_t line, const SimAudioSource& source);
// Everything the far end of line N heard (8 kHz 16-bit mono PCM), across
// calls, and clearing it.
std::vector<std::uint8_t> FarEndReceivedAudio(std::uint32_t line);
// How many bytes of audio the far end of line N has heard since the last
// clear, without copying them: the size of FarEndReceivedAudio unless the
// line keeps less (SimLineConfig::farEndKeepsBytes).
std::size_t FarEndReceivedBytes(std::uint32_t line);
void ClearFarEndReceivedAudio(std::uint32_t line);

// The format of the line devices, of the far end's audio.
WAVEFORMATEX LineAudioFormat();

}  // namespace corvane::platform::sim

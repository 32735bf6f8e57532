#include "tools/greeting.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tools/wav_file.h"

namespace corvane::tools {

namespace {


// A rising three-note chime, a pause, and a lower note: each note with a
// short fade in and out so it starts and ends without a click.
struct Note {
  double hz;  // 0 for silence
  double seconds;
};
constexpr Note kNotes[] = {{523.25, 0.25}, {659.25, 0.25}, {783.99, 0.35}, {0, 0.15}, {440.0, 0.5}};
constexpr double kFadeSeconds = 0.02;
constexpr double kAmplitude = 0.4 * 32767;
constexpr double kPi = 3.14159265358979323846;

std::vector<std::int16_t> Samples(std::int32_t rate) {
  std::vector<std::int16_t> out;
  for (const Note& n : kNotes) {
    const auto frames = static_cast<std::int32_t>(std::lround(n.seconds * rate));
    const double fade = kFadeSeconds * rate;
    for (std::int32_t i = 0; i < frames; ++i) {
      double v = 0;
      if (n.hz > 0) {
        const double envelope = std::min({1.0, i / fade, (frames - 1 - i) / fade});
        v = kAmplitude * envelope * std::sin(2 * kPi * n.hz * i / rate);
      }
      out.push_back(static_cast<std::int16_t>(std::lround(v)));
    }
  }
  return out;
}

}  // namespace

std::int32_t GreetingFrames(std::int32_t sampleRate) {
  std::int32_t frames = 0;
  for (const Note& n : kNotes) frames += static_cast<std::int32_t>(std::lround(n.seconds * sampleRate));
  return frames;
}

double GreetingSeconds() {
  double s = 0;
  for (const Note& n : kNotes) s += n.seconds;
  return s;
}

ResultCode WriteGreeting(const std::string& path, const Greeting& greeting) {
  return WriteWav(path, Pcm16(static_cast<std::uint32_t>(greeting.sampleRate), Samples(greeting.sampleRate)));
}

}  // namespace corvane::tools

/*
 * Turns each block's reading into one line of text with the time, a bar and the level. Show either
 * redraws that line or prints one when the second changes, holding the loudest level in between.
 * Begin resets that state before a recording, and End goes through the log's shared flag so that
 * later output gets its own line. RmsDbfs supplies levels on the same scale.
 */
#include "tools/answering_machine/level_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/answering_machine/log.h"

namespace corvane::tools::am {

namespace {

constexpr int kBarWidth = 30;
constexpr double kFloorDbfs = -60;

std::string Bar(double dbfs) {
  // -60 dBFS or less gives an empty bar and 0 a full one; -30 gives 0.5, so 15 of 30 marks.
  const double fraction = std::clamp((dbfs - kFloorDbfs) / -kFloorDbfs, 0.0, 1.0);
  const int filled = static_cast<int>(std::lround(fraction * kBarWidth));
  return std::string(static_cast<std::size_t>(filled), '#') + std::string(static_cast<std::size_t>(kBarWidth - filled), '.');
}

std::string Clock(double elapsed, bool tenths) {
  const int minutes = static_cast<int>(elapsed) / 60;
  const double seconds = elapsed - minutes * 60;
  char text[16];
  if (tenths)
    std::snprintf(text, sizeof text, "%02d:%04.1f", minutes, seconds);
  else
    std::snprintf(text, sizeof text, "%02d:%02d", minutes, static_cast<int>(seconds));
  return text;
}

std::string Countdown(const MeterReading& r) {
  if (!r.endsInSeconds) return {};
  char text[48];
  std::snprintf(text, sizeof text, "  quiet: ends in %.1f s", std::max(0.0, *r.endsInSeconds));
  return text;
}

}  // namespace

std::string InteractiveMeterLine(const MeterReading& r) {
  char text[160];
  std::snprintf(text, sizeof text, "  recording %s  [%s] %6.1f dBFS  cWave meter %3d/128", Clock(r.elapsedSeconds, true).c_str(),
                Bar(r.dbfs).c_str(), r.dbfs, r.meter);
  return text + Countdown(r);
}

std::string PlainMeterLine(const MeterReading& r) {
  char text[160];
  std::snprintf(text, sizeof text, "  recording %s  [%s] %6.1f dBFS (loudest block since the last line)",
                Clock(r.elapsedSeconds, false).c_str(), Bar(r.dbfs).c_str(), r.dbfs);
  return text + Countdown(r);
}

double RmsDbfs(const std::int16_t* samples, std::size_t count) {
  if (count == 0) return -120;
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  const double rms = std::sqrt(sum / static_cast<double>(count));
  // Silence would ask for the logarithm of zero, so it takes the floor value; samples all at 16384
  // give about -6.0.
  return rms < 1e-6 ? -120 : std::max(-120.0, 20 * std::log10(rms / 32768.0));
}

void LevelMeter::Begin() {
  lastSecond_ = -1;
  peakDbfs_ = -120;
}

void LevelMeter::Show(const MeterReading& r) {
  if (interactive_) {
    // The escape clears to the line's end, or a vanished countdown would leave its tail behind.
    std::printf("\r%s\x1b[K", InteractiveMeterLine(r).c_str());
    std::fflush(stdout);
    PartialLineDrawn();
    return;
  }
  peakDbfs_ = std::max(peakDbfs_, r.dbfs);
  const int second = static_cast<int>(r.elapsedSeconds);
  // Starting from -1, lastSecond_ lets the first block print at once.
  if (second == lastSecond_) return;
  lastSecond_ = second;
  MeterReading loudest = r;
  loudest.dbfs = peakDbfs_;
  std::printf("%s\n", PlainMeterLine(loudest).c_str());
  std::fflush(stdout);
  peakDbfs_ = -120;
}

void LevelMeter::End() { EndPartialLine(); }

}  // namespace corvane::tools::am

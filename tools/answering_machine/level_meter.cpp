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
  const double fraction = std::clamp((dbfs - kFloorDbfs) / -kFloorDbfs, 0.0, 1.0);
  const int filled = static_cast<int>(std::lround(fraction * kBarWidth));
  return std::string(static_cast<std::size_t>(filled), '#') + std::string(static_cast<std::size_t>(kBarWidth - filled), '.');
}

}  // namespace

double RmsDbfs(const std::int16_t* samples, std::size_t count) {
  if (count == 0) return -120;
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  const double rms = std::sqrt(sum / static_cast<double>(count));
  return rms < 1e-6 ? -120 : std::max(-120.0, 20 * std::log10(rms / 32768.0));
}

void LevelMeter::Begin() {
  lastSecond_ = -1;
  peakDbfs_ = -120;
}

void LevelMeter::Show(double dbfs, std::int16_t meter, double elapsed) {
  const int minutes = static_cast<int>(elapsed) / 60;
  const double seconds = elapsed - minutes * 60;
  if (interactive_) {
    std::printf("\r  recording %02d:%04.1f  [%s] %6.1f dBFS  meter %3d\x1b[K", minutes, seconds, Bar(dbfs).c_str(),
                dbfs, meter);
    std::fflush(stdout);
    PartialLineDrawn();
    return;
  }
  peakDbfs_ = std::max(peakDbfs_, dbfs);
  const int second = static_cast<int>(elapsed);
  if (second == lastSecond_) return;
  lastSecond_ = second;
  std::printf("  recording %02d:%02d  [%s] %6.1f dBFS (loudest block since the last line)\n", minutes,
              static_cast<int>(seconds), Bar(peakDbfs_).c_str(), peakDbfs_);
  std::fflush(stdout);
  peakDbfs_ = -120;
}

void LevelMeter::End() { EndPartialLine(); }

}  // namespace corvane::tools::am

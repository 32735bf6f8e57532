// The live level meter shown while a message records: one line redrawn in
// place on a terminal, a plain line per second of recording otherwise (a
// log or a pipe).
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::tools::am {

// RMS level of 16-bit samples in dB below full scale (-120 for silence).
double RmsDbfs(const std::int16_t* samples, std::size_t count);

class LevelMeter {
 public:
  // interactive: redraw in place; otherwise print a line per second.
  explicit LevelMeter(bool interactive) : interactive_(interactive) {}

  void Begin();
  // One recorded block: its level, the control's own meter value, the
  // message's elapsed seconds.
  void Show(double dbfs, std::int16_t meter, double elapsedSeconds);
  // Ends the meter line so later output starts on a fresh line.
  void End();

 private:
  bool interactive_;
  int lastSecond_ = -1;
  double peakDbfs_ = -120;  // loudest block since the last plain line
};

}  // namespace corvane::tools::am

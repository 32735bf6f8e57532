// The live level meter shown while a message records: one line redrawn in
// place on a terminal, a plain line per second of recording otherwise (a
// log or a pipe). Each shows the block's RMS level as a bar and in dBFS,
// and, once the caller has been quiet for a while, how soon the silence
// cut-off ends the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace corvane::tools::am {

// RMS level of 16-bit samples in dB below full scale (-120 for silence).
double RmsDbfs(const std::int16_t* samples, std::size_t count);

// What the meter shows of one block.
struct MeterReading {
  double dbfs = -120;       // the block's RMS level
  std::int16_t meter = 0;   // cWave's InMeter value: one sample's size, 0 to 128
  double elapsedSeconds = 0;
  // Seconds until the silence cut-off ends the message; none while the
  // caller speaks or has only just gone quiet.
  std::optional<double> endsInSeconds;
};

// The redrawn line, and the plain line (its level the loudest block's since
// the last plain line), without line ends.
std::string InteractiveMeterLine(const MeterReading& r);
std::string PlainMeterLine(const MeterReading& r);

class LevelMeter {
 public:
  // interactive: redraw in place; otherwise print a line per second.
  explicit LevelMeter(bool interactive) : interactive_(interactive) {}

  void Begin();
  // One recorded block.
  void Show(const MeterReading& reading);
  // Ends the meter line so later output starts on a fresh line.
  void End();

 private:
  bool interactive_;
  int lastSecond_ = -1;
  double peakDbfs_ = -120;  // loudest block since the last plain line
};

}  // namespace corvane::tools::am

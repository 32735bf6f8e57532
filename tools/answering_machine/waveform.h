// A picture of a message's loudness over time: the RMS level of the WAV's
// samples in columns of a fixed length of time, drawn as an SVG envelope on
// a decibel scale (-60 dBFS to 0) so quiet speech still shows. The picture
// is as wide as the message is long (kColumnsPerSecond columns a second,
// at most kMaxColumns, each then longer) and says its length in seconds in
// a data-seconds attribute.
//
// The samples are read through in bounded chunks (Feed), so a long message
// never holds up the loop that draws it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::tools::am {

inline constexpr int kColumnsPerSecond = 10;
inline constexpr int kMaxColumns = 1200;

// Where a PCM WAV file keeps its samples and how they are laid out.
struct WavLayout {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;  // 8 (unsigned) or 16 (signed, little-endian)
  std::uint64_t dataOffset = 0;
  std::uint64_t dataBytes = 0;

  std::uint64_t Frames() const { return dataBytes / (channels * (bits / 8u)); }
  double Seconds() const { return rate ? static_cast<double>(Frames()) / rate : 0; }
};

// Reads the layout from the start of a file (`head`: its first bytes, at
// least as far as the "data" chunk's header) of `fileSize` bytes. A data
// chunk whose size runs past the end of the file (a recording still being
// written) ends at the end of the file. nullopt with a reason otherwise.
std::optional<WavLayout> ReadWavLayout(std::string_view head, std::uint64_t fileSize, std::string* error);

class WaveformBuilder {
 public:
  explicit WaveformBuilder(const WavLayout& layout);

  // The next bytes of the data chunk, in order, in pieces of any size.
  void Feed(const std::uint8_t* bytes, std::size_t n);
  int columns() const { return static_cast<int>(sumSquares_.size()); }
  // The RMS level of each column, 0 to 1 (of full scale).
  std::vector<double> Levels() const;
  std::string Svg() const;

 private:
  WavLayout layout_;
  std::uint64_t samplesPerColumn_ = 1;
  std::vector<double> sumSquares_;
  std::vector<std::uint64_t> counts_;
  std::uint64_t sample_ = 0;  // samples taken so far
  int pendingByte_ = -1;      // the first byte of a 16-bit sample split between pieces
};

}  // namespace corvane::tools::am

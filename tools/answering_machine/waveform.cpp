/*
 * Finds the samples in a PCM WAV file and reduces them to a loudness picture. ReadWavLayout comes
 * first, and its layout fixes the number and length of the columns when a WaveformBuilder is made.
 * Feed then adds squared samples to the columns, keeping its place between calls, and Svg draws
 * their RMS levels. Memory depends on the number of columns, not on the length of the recording.
 */
#include "tools/answering_machine/waveform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corvane::tools::am {

namespace {

// The caller checks that four bytes follow `at`. The casts through unsigned char keep bytes of
// 0x80 and up from being sign-extended into the higher bits.
std::uint32_t Le32(std::string_view s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}
std::uint16_t Le16(std::string_view s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

// The bottom of the picture's scale; quieter columns, and silent ones with no logarithm, are drawn
// at this level.
constexpr double kFloorDb = -60.0;

}  // namespace

std::optional<WavLayout> ReadWavLayout(std::string_view head, std::uint64_t fileSize, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<WavLayout> {
    if (error) *error = why;
    return std::nullopt;
  };
  // Twelve bytes hold "RIFF", a size and "WAVE"; the size is not read, as the real file size
  // bounds the data below.
  if (head.size() < 12 || head.substr(0, 4) != "RIFF" || head.substr(8, 4) != "WAVE") return fail("not a RIFF/WAVE file");
  WavLayout layout;
  bool haveFormat = false;
  std::size_t at = 12;
  // A handful of chunks at most before the data.
  for (int chunk = 0; chunk < 32 && at + 8 <= head.size(); ++chunk) {
    const std::string_view id = head.substr(at, 4);
    const std::uint32_t size = Le32(head, at + 4);
    const std::size_t body = at + 8;
    if (id == "fmt ") {
      // The fields read below lie in the first 16 bytes; a longer chunk, as the extensible format
      // has, is accepted and its rest skipped.
      if (size < 16 || body + 16 > head.size()) return fail("a short format chunk");
      const std::uint16_t tag = Le16(head, body);
      layout.channels = Le16(head, body + 2);
      layout.rate = Le32(head, body + 4);
      layout.bits = Le16(head, body + 14);
      // PCM, or the extensible format's header around PCM.
      if (tag != 1 && tag != 0xFFFE) return fail("not PCM audio");
      if (layout.channels < 1 || layout.channels > 8 || layout.rate == 0 || (layout.bits != 8 && layout.bits != 16))
        return fail("an unsupported PCM layout");
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat) return fail("the data comes before the format");
      layout.dataOffset = body;
      // With 1000 bytes claimed but 600 in the file after the header, dataBytes is 600.
      const std::uint64_t room = fileSize > body ? fileSize - body : 0;
      layout.dataBytes = std::min<std::uint64_t>(size, room);
      return layout;
    }
    // RIFF chunks are padded to an even length: a body of 5 bytes is followed by one pad byte, so
    // the next header is 6 bytes on.
    at = body + size + (size & 1u);
  }
  return fail("no data chunk near the start of the file");
}

// 200 s at 8000 Hz would want 2000 columns and gets 1200. The 1600000 frames are then divided
// rounding up, 1334 to a column, so that the columns cover them all. Data without a frame still
// gets one column, which keeps the divisions valid.
WaveformBuilder::WaveformBuilder(const WavLayout& layout) : layout_(layout) {
  const std::uint64_t frames = layout.Frames();
  const std::uint64_t wanted =
      std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(layout.Seconds() * kColumnsPerSecond)));
  const std::uint64_t columns = std::min<std::uint64_t>(wanted, kMaxColumns);
  const std::uint64_t framesPerColumn = std::max<std::uint64_t>(1, (frames + columns - 1) / columns);
  // Feed counts single samples, so a stereo column takes twice as many; the channels share one
  // level.
  samplesPerColumn_ = framesPerColumn * layout.channels;
  sumSquares_.assign(columns, 0.0);
  counts_.assign(columns, 0);
}

void WaveformBuilder::Feed(const std::uint8_t* bytes, std::size_t n) {
  auto take = [&](double value) {
    // Samples past the planned end, such as those of an incomplete last frame, go into the last
    // column instead of beyond the vector.
    const std::size_t column = std::min<std::size_t>(sample_ / samplesPerColumn_, sumSquares_.size() - 1);
    sumSquares_[column] += value * value;
    ++counts_[column];
    ++sample_;
  };
  std::size_t i = 0;
  if (layout_.bits == 8) {
    // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -1.0 and 255 about 0.99.
    for (; i < n; ++i) take((static_cast<int>(bytes[i]) - 128) / 128.0);
    return;
  }
  // A piece of 5 bytes gives two samples and leaves its last byte here as the low byte of the next
  // sample. An empty piece leaves it waiting.
  if (pendingByte_ >= 0 && n > 0) {
    take(static_cast<std::int16_t>(static_cast<std::uint16_t>(pendingByte_ | bytes[0] << 8)) / 32768.0);
    pendingByte_ = -1;
    i = 1;
  }
  for (; i + 1 < n; i += 2) take(static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8)) / 32768.0);
  if (i < n) pendingByte_ = bytes[i];
}

// A column that got no samples stays at 0, which also avoids a division by zero.
std::vector<double> WaveformBuilder::Levels() const {
  std::vector<double> levels(sumSquares_.size(), 0.0);
  for (std::size_t c = 0; c < levels.size(); ++c)
    if (counts_[c]) levels[c] = std::sqrt(sumSquares_[c] / static_cast<double>(counts_[c]));
  return levels;
}

std::string WaveformBuilder::Svg() const {
  const std::vector<double> levels = Levels();
  const int columns = static_cast<int>(levels.size());
  // Each column a bar centred on the middle line, its half-height the
  // level in decibels above the floor, out of 50.
  std::string path;
  char buf[64];
  for (int c = 0; c < columns; ++c) {
    const double db = levels[c] > 0 ? 20.0 * std::log10(levels[c]) : kFloorDb;
    // A level of 0.1 is -20 dB, two thirds of the way up the scale: 2/3 * 48 + 1 = 33, a bar from
    // 17 to 83. Silence keeps a half-height of 1, so it shows as a thin line, and full scale
    // reaches 49, just inside the 100-unit box.
    const double half = std::clamp((db - kFloorDb) / -kFloorDb, 0.0, 1.0) * 48.0 + 1.0;
    std::snprintf(buf, sizeof buf, "M%d %.1fh1v%.1fh-1z", c, 50.0 - half, 2 * half);
    path += buf;
  }
  char head[256];
  std::snprintf(head, sizeof head,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"waveform\" viewBox=\"0 0 %d 100\" "
                "preserveAspectRatio=\"none\" data-seconds=\"%.3f\" data-columns=\"%d\" role=\"img\">",
                columns, layout_.Seconds(), columns);
  std::string svg = head;
  std::snprintf(buf, sizeof buf, "<title>loudness over %.1f s</title>", layout_.Seconds());
  svg += buf;
  svg += "<path d=\"" + path + "\"/></svg>";
  return svg;
}

}  // namespace corvane::tools::am

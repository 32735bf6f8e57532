// The loudness picture: the layout of a WAV file read from its first bytes,
// and an envelope that shows where the sound is, as long as the message,
// whatever pieces the samples come in.
#include "tools/answering_machine/waveform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/wav_file.h"

namespace corvane::tools::am {
namespace {

std::string Le32(std::uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}
std::string Le16(std::uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }

// A RIFF/WAVE head: a format chunk (tag, channels, rate, bits), an extra
// chunk, and a data chunk of `dataSize` bytes (not included).
std::string Head(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint32_t dataSize) {
  const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
  std::string fmt = Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) + Le16(bits);
  return "RIFF" + Le32(0) + "WAVE" + "fmt " + Le32(16) + fmt + "LIST" + Le32(3) + "abc" + std::string(1, '\0') +
         "data" + Le32(dataSize);
}

TEST(WavLayout, ReadsTheFormatAndWhereTheDataIs) {
  const std::string head = Head(1, 2, 16000, 16, 6400);
  std::string why;
  const auto layout = ReadWavLayout(head, head.size() + 6400, &why);
  ASSERT_TRUE(layout) << why;
  EXPECT_EQ(layout->channels, 2);
  EXPECT_EQ(layout->rate, 16000u);
  EXPECT_EQ(layout->dataOffset, head.size());  // past the odd-sized chunk and its pad byte
  EXPECT_EQ(layout->Frames(), 1600u);
  EXPECT_DOUBLE_EQ(layout->Seconds(), 0.1);
  // A data chunk still being written ends where the file does.
  const auto partial = ReadWavLayout(head, head.size() + 1000, &why);
  ASSERT_TRUE(partial) << why;
  EXPECT_EQ(partial->dataBytes, 1000u);
}

TEST(WavLayout, RefusesWhatIsNotPcmOfEightOrSixteenBits) {
  const struct {
    std::string head;
    const char* why;
  } cases[] = {
      {"RIFX" + Head(1, 1, 8000, 16, 0).substr(4), "not a RIFF/WAVE file"},
      {Head(3, 1, 8000, 32, 0), "not PCM audio"},
      {Head(1, 1, 8000, 24, 0), "an unsupported PCM layout"},
      {Head(1, 0, 8000, 16, 0), "an unsupported PCM layout"},
      {Head(1, 1, 8000, 16, 0).substr(0, 30), "a short format chunk"},
      {Head(1, 1, 8000, 16, 0).substr(0, 44), "no data chunk near the start of the file"},
      {"RIFF" + Le32(0) + "WAVE" + "data" + Le32(0), "the data comes before the format"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(ReadWavLayout(c.head, 100000, &why));
    EXPECT_EQ(why, c.why);
  }
}

TEST(WavLayout, ReadsTheFilesTheMachineWrites) {
  const auto path = std::filesystem::temp_directory_path() / "corvane-waveform-test.wav";
  ASSERT_EQ(WriteWav(path.string(), Pcm16(8000, std::vector<std::int16_t>(8000 * 3 / 2, 1000))), 0);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  std::string why;
  const auto layout = ReadWavLayout(bytes.substr(0, 4096), bytes.size(), &why);
  ASSERT_TRUE(layout) << why;
  EXPECT_DOUBLE_EQ(layout->Seconds(), 1.5);
  EXPECT_EQ(layout->dataOffset + layout->dataBytes, bytes.size());
}

// 2.5 s at 8 kHz: a second of silence, a second of a loud tone, half a
// second of a quiet one.
std::vector<std::uint8_t> Speech16() {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 20000; ++i) {
    const double amplitude = i < 8000 ? 0 : i < 16000 ? 16000 : 160;
    const auto s = static_cast<std::int16_t>(amplitude * std::sin(i * 0.3));
    bytes.push_back(static_cast<std::uint8_t>(s & 0xff));
    bytes.push_back(static_cast<std::uint8_t>((s >> 8) & 0xff));
  }
  return bytes;
}

WavLayout Mono16(std::uint64_t bytes) {
  WavLayout l;
  l.channels = 1;
  l.rate = 8000;
  l.bits = 16;
  l.dataBytes = bytes;
  return l;
}

TEST(Waveform, ShowsWhereTheSoundIsInColumnsAsLongAsTheMessage) {
  const std::vector<std::uint8_t> bytes = Speech16();
  WaveformBuilder whole(Mono16(bytes.size()));
  whole.Feed(bytes.data(), bytes.size());
  ASSERT_EQ(whole.columns(), 25);
  const std::vector<double> levels = whole.Levels();
  EXPECT_EQ(levels[0], 0.0);
  EXPECT_EQ(levels[9], 0.0);
  EXPECT_NEAR(levels[15], 16000 / 32768.0 / std::sqrt(2.0), 0.01);  // a sine's RMS
  EXPECT_NEAR(levels[22], 160 / 32768.0 / std::sqrt(2.0), 0.001);
  const std::string svg = whole.Svg();
  EXPECT_NE(svg.find("data-seconds=\"2.500\""), std::string::npos) << svg.substr(0, 200);
  EXPECT_NE(svg.find("viewBox=\"0 0 25 100\""), std::string::npos);

  // Pieces of odd sizes split samples between them: the same picture.
  WaveformBuilder pieces(Mono16(bytes.size()));
  for (std::size_t at = 0; at < bytes.size(); at += 777) pieces.Feed(bytes.data() + at, std::min<std::size_t>(777, bytes.size() - at));
  EXPECT_EQ(pieces.Svg(), svg);
}

TEST(Waveform, LongMessagesKeepTheColumnBoundAndEightBitsAreCentred) {
  WavLayout hour = Mono16(2ull * 8000 * 3600);
  EXPECT_EQ(WaveformBuilder(hour).columns(), kMaxColumns);
  WavLayout eight = Mono16(800);
  eight.bits = 8;
  WaveformBuilder b(eight);
  const std::vector<std::uint8_t> quiet(800, 128);  // the middle of unsigned 8-bit is silence
  b.Feed(quiet.data(), quiet.size());
  EXPECT_EQ(b.columns(), 1);
  EXPECT_EQ(b.Levels()[0], 0.0);
}

}  // namespace
}  // namespace corvane::tools::am

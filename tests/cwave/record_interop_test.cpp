// Recorded files as other programs read them: sox's soxi, libsndfile's
// sndfile-info, ffprobe and Python's wave module each see the right format
// and length, also in a file left by a process killed mid-recording. And
// recordings through the mapper in other formats against the source they
// were made from, within a measured tolerance.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <sstream>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sim_audio.h"
#include "tests/cwave/record_fixture.h"

namespace corvane::testing {
namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;

struct ToolRun {
  int status = -1;
  std::string out;
};

// Runs a command line (the tools come from the setup script; a missing
// tool fails the test).
ToolRun RunTool(const std::string& command) {
  ToolRun r;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  r.status = ::pclose(p);
  return r;
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  std::size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

// "key<sep>value" lines of a tool's output.
std::map<std::string, std::string> Fields(const std::string& out, char sep) {
  std::map<std::string, std::string> fields;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const auto at = line.find(sep);
    if (at == std::string::npos) continue;
    fields[Trim(line.substr(0, at))] = Trim(line.substr(at + 1));
  }
  return fields;
}

struct Expected {
  int rate, channels, bits;
  long frames;
};

std::string Field(const std::map<std::string, std::string>& fields, const std::string& key, const std::string& out) {
  const auto it = fields.find(key);
  EXPECT_NE(it, fields.end()) << "no " << key << " in:\n" << out;
  return it == fields.end() ? std::string() : it->second;
}

// What each reader says about the file, checked against `e`.
void ExpectReadersAgree(const std::string& path, const Expected& e) {
  SCOPED_TRACE(path);
  const std::string q = "'" + path + "'";
  for (const auto& [flag, value] :
       std::vector<std::pair<std::string, long>>{{"-r", e.rate}, {"-c", e.channels}, {"-b", e.bits}, {"-s", e.frames}}) {
    const ToolRun r = RunTool("soxi " + flag + " " + q);
    ASSERT_EQ(r.status, 0) << "soxi: " << r.out;
    EXPECT_EQ(Trim(r.out), std::to_string(value)) << "soxi " << flag;
  }
  EXPECT_EQ(Trim(RunTool("soxi -t " + q).out), "wav");

  const ToolRun info = RunTool("sndfile-info " + q);
  ASSERT_EQ(info.status, 0) << "sndfile-info: " << info.out;
  const auto sf = Fields(info.out, ':');
  EXPECT_EQ(Field(sf, "Sample Rate", info.out), std::to_string(e.rate));
  EXPECT_EQ(Field(sf, "Channels", info.out), std::to_string(e.channels));
  EXPECT_EQ(Field(sf, "Frames", info.out), std::to_string(e.frames));
  EXPECT_EQ(Field(sf, "Bit Width", info.out), std::to_string(e.bits));

  const ToolRun probe = RunTool(
      "ffprobe -v error -show_entries stream=sample_rate,channels,bits_per_sample,codec_name,duration_ts "
      "-of default=noprint_wrappers=1 " + q);
  ASSERT_EQ(probe.status, 0) << "ffprobe: " << probe.out;
  const auto ff = Fields(probe.out, '=');
  EXPECT_EQ(Field(ff, "codec_name", probe.out), e.bits == 8 ? "pcm_u8" : "pcm_s16le");
  EXPECT_EQ(Field(ff, "sample_rate", probe.out), std::to_string(e.rate));
  EXPECT_EQ(Field(ff, "channels", probe.out), std::to_string(e.channels));
  EXPECT_EQ(Field(ff, "bits_per_sample", probe.out), std::to_string(e.bits));
  // ffprobe gives no duration for a stream without samples.
  EXPECT_EQ(Field(ff, "duration_ts", probe.out), e.frames == 0 ? "N/A" : std::to_string(e.frames));

  const ToolRun py = RunTool(
      "python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); "
      "print(w.getframerate(), w.getnchannels(), 8 * w.getsampwidth(), w.getnframes())' " + q);
  ASSERT_EQ(py.status, 0) << "python3 wave: " << py.out;
  EXPECT_EQ(Trim(py.out), std::to_string(e.rate) + " " + std::to_string(e.channels) + " " +
                              std::to_string(e.bits) + " " + std::to_string(e.frames));
}

// The source every recording here is made from: two tones at 8 kHz.
constexpr double kF1 = 440, kF2 = 1000, kA1 = 0.3, kA2 = 0.2;
std::vector<std::uint8_t> TwoTones(double seconds) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(8000 * seconds));
  for (std::size_t n = 0; n < s.size(); ++n) {
    const double t = n / 8000.0;
    s[n] = static_cast<std::int16_t>(std::lrint(
        32767 * (kA1 * std::sin(2 * std::numbers::pi * kF1 * t) + kA2 * std::sin(2 * std::numbers::pi * kF2 * t))));
  }
  return Le16Samples(s);
}

// Channel 0 of a recording as values of -1 to 1.
std::vector<double> Channel0(const std::vector<std::uint8_t>& data, int bits, int channels) {
  std::vector<double> out;
  const std::size_t frame = static_cast<std::size_t>(bits / 8 * channels);
  for (std::size_t at = 0; at + frame <= data.size(); at += frame) {
    if (bits == 8) {
      out.push_back((data[at] - 128) / 128.0);
    } else {
      out.push_back(static_cast<std::int16_t>(data[at] | data[at + 1] << 8) / 32768.0);
    }
  }
  return out;
}

struct Fit {
  double gain1, gain2;  // fitted amplitude over the source's
  double residualDb;    // what the two tones leave, against the signal
};
// Fits the two tones (any phase) over 0.1 s to 0.9 s, where both make
// whole cycles, and measures what is left.
Fit FitTwoTones(const std::vector<double>& x, int rate) {
  const std::size_t first = rate / 10, count = static_cast<std::size_t>(rate) * 8 / 10;
  double s1 = 0, c1 = 0, s2 = 0, c2 = 0, mean = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const double t = static_cast<double>(first + k) / rate;
    const double v = x[first + k];
    s1 += v * std::sin(2 * std::numbers::pi * kF1 * t);
    c1 += v * std::cos(2 * std::numbers::pi * kF1 * t);
    s2 += v * std::sin(2 * std::numbers::pi * kF2 * t);
    c2 += v * std::cos(2 * std::numbers::pi * kF2 * t);
    mean += v;
  }
  const double n = static_cast<double>(count);
  s1 *= 2 / n, c1 *= 2 / n, s2 *= 2 / n, c2 *= 2 / n, mean /= n;
  double residual = 0, signal = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const double t = static_cast<double>(first + k) / rate;
    const double model = mean + s1 * std::sin(2 * std::numbers::pi * kF1 * t) +
                         c1 * std::cos(2 * std::numbers::pi * kF1 * t) + s2 * std::sin(2 * std::numbers::pi * kF2 * t) +
                         c2 * std::cos(2 * std::numbers::pi * kF2 * t);
    residual += (x[first + k] - model) * (x[first + k] - model);
    signal += (model - mean) * (model - mean);
  }
  return {std::hypot(s1, c1) / kA1, std::hypot(s2, c2) / kA2, 10 * std::log10(residual / signal)};
}

class RecordInteropTest : public RecordTest {};

TEST_F(RecordInteropTest, MapperRecordingsMatchTheirSourceAndEveryReaderAgrees) {
  // The default input says the two tones; the mapper gives it to the
  // control in the format asked for.
  WritePcm("source.wav", PcmFormat(8000, 16, 1), TwoTones(2));
  pf::sim::SimAudioConfig config;
  config.defaultInput = pf::sim::SimAudioSource::WavFile(Path("source.wav"), false);
  struct Case {
    std::int32_t rate;
    std::int16_t bits, channels;
    double maxResidualDb;
  };
  for (const Case& c : {Case{8000, 16, 1, -60}, Case{16000, 16, 1, -60}, Case{44100, 16, 2, -60},
                        Case{48000, 16, 1, -60}, Case{8000, 8, 1, -35}, Case{22050, 8, 2, -35}}) {
    const std::string name = "mapped_" + std::to_string(c.rate) + "_" + std::to_string(c.bits) + "_" +
                             std::to_string(c.channels) + ".wav";
    SCOPED_TRACE(name);
    pf::sim::ConfigureSimAudio(config);
    const WaveFormat format = PcmFormat(c.rate, c.bits, c.channels);
    ASSERT_EQ(wave_->RecordStart(-1, WidePath(name), format), 0);
    pf::RunFor(1s);
    ASSERT_EQ(wave_->RecordStop(), 0);
    const RecordedWav w = ReadRecordedWav(Path(name));
    ASSERT_TRUE(w.ok) << w.problem;
    ASSERT_EQ(w.dataSize, static_cast<std::uint32_t>(format.nAvgBytesPerSec));
    const Fit fit = FitTwoTones(Channel0(w.data, c.bits, c.channels), c.rate);
    std::printf("[ measured ] %s: gain %.5f / %.5f, residual %.1f dB\n", name.c_str(), fit.gain1, fit.gain2,
                fit.residualDb);
    EXPECT_NEAR(fit.gain1, 1.0, 0.01);
    EXPECT_NEAR(fit.gain2, 1.0, 0.01);
    EXPECT_LT(fit.residualDb, c.maxResidualDb);
    ExpectReadersAgree(Path(name), {c.rate, c.channels, c.bits, c.rate});
  }
}

// Compact codings through the mapper: every reader counts the samples the
// blocks carry (not the blocks), and sox's decoding of the file still holds
// the two tones.
TEST_F(RecordInteropTest, CompactRecordingsThroughTheMapperKeepTheirLengthForEveryReader) {
  WritePcm("source.wav", PcmFormat(8000, 16, 1), TwoTones(2));
  pf::sim::SimAudioConfig config;
  config.defaultInput = pf::sim::SimAudioSource::WavFile(Path("source.wav"), false);
  struct Case {
    const char* name;
    std::int16_t tag, bits, blockAlign;
    std::int32_t bytesPerSecond;
    std::int16_t framesPerBlock;  // 0: no extra bytes
    const char* ffCodec;
    double maxResidualDb;
  };
  for (const Case& c : {Case{"mulaw", 7, 8, 1, 8000, 0, "pcm_mulaw", -30},
                        Case{"alaw", 6, 8, 1, 8000, 0, "pcm_alaw", -30},
                        Case{"ima", 0x11, 4, 256, 4055, 505, "adpcm_ima_wav", -20},
                        Case{"gsm", 0x31, 0, 65, 1625, 320, "gsm_ms", -15}}) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("compact_") + c.name + ".wav";
    pf::sim::ConfigureSimAudio(config);
    WaveFormat format;
    format.wFormatTag = c.tag;
    format.nChannels = 1;
    format.nSamplesPerSec = 8000;
    format.nAvgBytesPerSec = c.bytesPerSecond;
    format.nBlockAlign = c.blockAlign;
    format.wBitsPerSample = c.bits;
    if (c.framesPerBlock != 0) {
      format.cbSize = 2;
      format.xBytes[0] = static_cast<std::uint8_t>(c.framesPerBlock & 0xFF);
      format.xBytes[1] = static_cast<std::uint8_t>(c.framesPerBlock >> 8);
    }
    ASSERT_EQ(wave_->RecordStart(-1, WidePath(name), format, c.blockAlign * 16), 0);
    pf::RunFor(1s);
    ASSERT_EQ(wave_->RecordStop(), 0);
    const RecordedWav w = ReadRecordedWav(Path(name));
    ASSERT_TRUE(w.ok) << w.problem;
    ASSERT_GT(w.dataSize, 0u);
    ASSERT_EQ(w.dataSize % c.blockAlign, 0u);
    const long frames = static_cast<long>(w.dataSize / c.blockAlign) * (c.framesPerBlock != 0 ? c.framesPerBlock : 1);
    EXPECT_EQ(w.factFrames, static_cast<std::uint32_t>(frames));
    // A second of audio, within one block.
    EXPECT_NEAR(static_cast<double>(frames), 8000.0, c.framesPerBlock != 0 ? c.framesPerBlock : 1);

    const std::string q = "'" + Path(name) + "'";
    const ToolRun soxi = RunTool("soxi -s " + q);
    ASSERT_EQ(soxi.status, 0) << soxi.out;
    EXPECT_EQ(Trim(soxi.out), std::to_string(frames)) << "soxi";
    // libsndfile and FFmpeg work a compact file's length out from its
    // blocks and byte rate; they must agree to within one block.
    const long block = c.framesPerBlock != 0 ? c.framesPerBlock : 0;
    const ToolRun info = RunTool("sndfile-info " + q);
    ASSERT_EQ(info.status, 0) << info.out;
    EXPECT_NEAR(std::stol(Field(Fields(info.out, ':'), "Frames", info.out)), frames, block) << "sndfile-info";
    const ToolRun probe = RunTool("ffprobe -v error -show_entries stream=codec_name,sample_rate,duration_ts "
                                  "-of default=noprint_wrappers=1 " + q);
    ASSERT_EQ(probe.status, 0) << probe.out;
    const auto ff = Fields(probe.out, '=');
    EXPECT_EQ(Field(ff, "codec_name", probe.out), c.ffCodec);
    EXPECT_EQ(Field(ff, "sample_rate", probe.out), "8000");
    EXPECT_NEAR(std::stol(Field(ff, "duration_ts", probe.out)), frames, block) << "ffprobe";

    const std::string decoded = Path(std::string("decoded_") + c.name + ".wav");
    ASSERT_EQ(RunTool("sox " + q + " -e signed -b 16 '" + decoded + "'").status, 0);
    // sox writes the plain 44-byte header.
    const auto bytes = ReadBytes(decoded);
    ASSERT_GT(bytes.size(), 44u);
    const std::vector<double> x = Channel0(std::vector<std::uint8_t>(bytes.begin() + 44, bytes.end()), 16, 1);
    ASSERT_GE(x.size(), 8000u * 9 / 10);
    const Fit fit = FitTwoTones(x, 8000);
    std::printf("[ measured ] %s: %ld frames, gain %.3f / %.3f, residual %.1f dB\n", c.name, frames, fit.gain1,
                fit.gain2, fit.residualDb);
    EXPECT_LT(fit.residualDb, c.maxResidualDb);
  }
}

TEST_F(RecordInteropTest, AnOddLineRecordingAndAnEmptyOneReadTheSame) {
  pf::sim::SimAudioConfig config;
  config.defaultInput = pf::sim::SimAudioSource::Tone(700, 0.4);
  pf::sim::ConfigureSimAudio(config);
  ASSERT_EQ(wave_->RecordStartX(0, WidePath("odd.wav"), 8000, 8, 1, 999), 0);
  pf::RunFor(150125us);
  ASSERT_EQ(wave_->RecordStop(), 0);
  ExpectReadersAgree(Path("odd.wav"), {8000, 1, 8, 1201});
  FarEndSays(PatternBytes(1000));
  ASSERT_EQ(RecordLine("empty.wav", 800), 0);
  ASSERT_EQ(wave_->RecordStop(), 0);
  ExpectReadersAgree(Path("empty.wav"), {8000, 1, 16, 0});
}

TEST_F(RecordInteropTest, AProcessKilledMidRecordingLeavesAFileHoldingEveryHandledBlock) {
  FarEndSays(TwoTones(4));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child records the line; 20 blocks of 50 ms are handled and a
    // 21st is half full when it is killed. It never returns to the tests.
    ::alarm(30);
    ::close(ready[0]);
    if (RecordLine("killed.wav", 800) == 0) {
      pf::RunFor(1025ms);
      const char done = 'x';
      (void)!::write(ready[1], &done, 1);
    }
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char got = 0;
  ASSERT_EQ(::read(ready[0], &got, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  const RecordedWav w = ReadRecordedWav(Path("killed.wav"));
  ASSERT_TRUE(w.ok) << w.problem;
  EXPECT_EQ(w.riffSize, 60u + 16000);
  ASSERT_EQ(w.dataSize, 16000u);
  EXPECT_TRUE(std::equal(w.data.begin(), w.data.end(), said_.begin()));
  ExpectReadersAgree(Path("killed.wav"), {8000, 1, 16, 8000});
}

}  // namespace
}  // namespace corvane::testing

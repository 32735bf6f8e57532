// Recording a call into compact files: the line's input device opened
// through the mapper in G.711, IMA ADPCM or GSM 06.10, the buffers written
// to a wave file with the multimedia file calls, and the file read back by
// sox with the length recorded and the far end's voice in it.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "corvane/platform/mmio.h"
#include "corvane/platform/sim_audio.h"
#include "support/line_call.h"
#include "support/wave_bytes.h"
#include "tests/wavedev/wave_fixture.h"

namespace corvane::testing {
namespace {

using namespace platform;

constexpr std::uint32_t H = sizeof(WAVEHDR);
constexpr std::uint32_t kLineIn = 1;  // line 0's input

struct CompactFormat {
  const char* name;
  WAVEFORMATEX format;
  std::vector<std::uint8_t> extra;
  std::uint32_t framesPerBlock;
  const char* soxEncoding;  // the same coding, by sox's encoder
  bool sameBytesAsSox;      // a coding defined bit for bit
  double minSnrDb;          // of sox's reading against the far end's voice
};

// A case shows by its name in the test's output.
void PrintTo(const CompactFormat& c, std::ostream* os) { *os << c.name; }

WAVEFORMATEX Coded(std::uint16_t tag, std::uint16_t bits, std::uint16_t blockAlign, std::uint32_t bytesPerSecond,
                   std::uint16_t cbSize) {
  WAVEFORMATEX f{};
  f.wFormatTag = tag;
  f.nChannels = 1;
  f.nSamplesPerSec = 8000;
  f.nAvgBytesPerSec = bytesPerSecond;
  f.nBlockAlign = blockAlign;
  f.wBitsPerSample = bits;
  f.cbSize = cbSize;
  return f;
}

std::vector<CompactFormat> Formats() {
  return {
      {"mu-law", Coded(WAVE_FORMAT_MULAW, 8, 1, 8000, 0), {}, 1, "-e u-law", false, 30},
      {"a-law", Coded(WAVE_FORMAT_ALAW, 8, 1, 8000, 0), {}, 1, "-e a-law", false, 30},
      {"ima adpcm", Coded(WAVE_FORMAT_IMA_ADPCM, 4, 256, 4055, 2), {0xF9, 0x01}, 505, "-e ima-adpcm", false, 20},
      {"gsm 6.10", Coded(WAVE_FORMAT_GSM610, 0, 65, 1625, 2), {0x40, 0x01}, 320, "-e gsm-full-rate", true, 5},
  };
}

void Sox(const std::string& args) {
  const std::string command = "sox -q " + args;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::uint64_t SoxSampleCount(const std::string& path) {
  const std::string command = "soxi -s '" + path + "'";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return 0;
  char line[64] = {};
  const bool read = std::fgets(line, sizeof line, p) != nullptr;
  pclose(p);
  return read ? std::strtoull(line, nullptr, 10) : 0;
}

class MapperRecording : public WaveTest, public ::testing::WithParamInterface<CompactFormat> {
 protected:
  void TearDown() override {
    if (in_) {
      waveInReset(in_);
      EXPECT_EQ(waveInClose(in_), MMSYSERR_NOERROR);
    }
    WaveTest::TearDown();
  }

  // The record as the device is opened with: header and extra bytes.
  std::vector<std::uint8_t> Record() const {
    const CompactFormat& c = GetParam();
    std::vector<std::uint8_t> out(sizeof(WAVEFORMATEX));
    std::memcpy(out.data(), &c.format, sizeof c.format);
    out.insert(out.end(), c.extra.begin(), c.extra.end());
    return out;
  }

  // Writes the format record and the recorded bytes as a wave file with
  // the multimedia file calls.
  void WriteWithMmio(const std::string& path, const std::vector<std::uint8_t>& record,
                     const std::vector<std::uint8_t>& data) {
    MMIOINFO info{};
    HMMIO h = mmioOpenA(path.c_str(), &info, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
    ASSERT_NE(h, 0u);
    MMCKINFO riff{}, sub{};
    riff.fccType = mmioStringToFOURCCA("WAVE", 0);
    ASSERT_EQ(mmioCreateChunk(h, &riff, MMIO_CREATERIFF), 0u);
    sub.ckid = mmioStringToFOURCCA("fmt", 0);
    ASSERT_EQ(mmioCreateChunk(h, &sub, 0), 0u);
    ASSERT_EQ(mmioWrite(h, reinterpret_cast<const char*>(record.data()), static_cast<std::int32_t>(record.size())),
              static_cast<std::int32_t>(record.size()));
    ASSERT_EQ(mmioAscend(h, &sub, 0), 0u);
    sub = MMCKINFO{};
    sub.ckid = mmioStringToFOURCCA("data", 0);
    ASSERT_EQ(mmioCreateChunk(h, &sub, 0), 0u);
    ASSERT_EQ(mmioWrite(h, reinterpret_cast<const char*>(data.data()), static_cast<std::int32_t>(data.size())),
              static_cast<std::int32_t>(data.size()));
    ASSERT_EQ(mmioAscend(h, &sub, 0), 0u);
    ASSERT_EQ(mmioAscend(h, &riff, 0), 0u);
    ASSERT_EQ(mmioClose(h, 0), 0u);
  }

  // A scratch file of this case's own: the cases may run at once.
  std::string Scratch(const std::string& suffix) const {
    std::string name = GetParam().name;
    for (char& ch : name)
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return TempPath("mapper_recording_") + name + "_" + suffix;
  }

  HWAVEIN in_ = 0;
};

TEST_P(MapperRecording, TheFileSoxReadsHoldsTheFarEndsVoiceWithTheRecordedLength) {
  const CompactFormat& c = GetParam();
  const std::string voice = Scratch("voice.wav");
  Sox("-R -n -r 8000 -c 1 -b 16 -e signed-integer '" + voice + "' synth 3 sine 300-3000 vol 0.5");
  sim::SetFarEndAudioSource(0, sim::SimAudioSource::WavFile(voice, false));
  LineCall call;
  call.Connect();

  const std::vector<std::uint8_t> record = Record();
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(record.data());
  ASSERT_EQ(waveInOpen(nullptr, kLineIn, format, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT)
      << "the line takes only its own format itself";
  ASSERT_EQ(waveInOpen(&in_, kLineIn, format, callback(), 0, CALLBACK_WINDOW | WAVE_MAPPED), MMSYSERR_NOERROR);

  // Buffers of whole blocks, about a quarter of a second each, more than
  // two seconds fill; the one being filled comes back part filled at the
  // stop.
  const std::size_t bufferBytes = (2000 / c.framesPerBlock + 1) * c.format.nBlockAlign;
  std::vector<Buffer*> buffers;
  for (int i = 0; i < 12; ++i) {
    Buffer& b = NewBuffer(bufferBytes);
    ASSERT_EQ(waveInPrepareHeader(in_, &b.header, H), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(in_, &b.header, H), MMSYSERR_NOERROR);
    buffers.push_back(&b);
  }
  ASSERT_EQ(waveInStart(in_), MMSYSERR_NOERROR);
  RunFor(std::chrono::seconds(2));
  ASSERT_EQ(waveInStop(in_), MMSYSERR_NOERROR);
  RunFor(std::chrono::milliseconds(10));

  std::vector<std::uint8_t> recorded;
  for (Buffer* b : buffers) {
    ASSERT_EQ(b->header.dwBytesRecorded % c.format.nBlockAlign, 0u) << "whole blocks only";
    recorded.insert(recorded.end(), b->bytes.begin(), b->bytes.begin() + b->header.dwBytesRecorded);
  }
  const std::uint64_t frames = recorded.size() / c.format.nBlockAlign * c.framesPerBlock;
  EXPECT_NEAR(static_cast<double>(frames), 16000, c.framesPerBlock) << "two seconds at 8 kHz";

  const std::string file = Scratch("recorded.wav"), decoded = Scratch("recorded16.wav");
  WriteWithMmio(file, record, recorded);
  EXPECT_EQ(SoxSampleCount(file), frames);
  Sox("-D '" + file + "' -e signed-integer -b 16 '" + decoded + "'");
  const auto heard = Samples16(DataChunk(FileBytes(decoded)));
  EXPECT_EQ(heard.size(), frames);
  const auto spoken = Samples16(DataChunk(FileBytes(voice)));
  const double snr = SnrDb(std::vector<std::int16_t>(spoken.begin(), spoken.begin() + 16000), heard);
  EXPECT_GT(snr, c.minSnrDb);
  RecordProperty("snr_db", std::to_string(snr));

  if (c.sameBytesAsSox) {
    // The same coding of the same voice by sox's own encoder.
    const std::string theirs = Scratch("theirs.wav");
    Sox("'" + voice + "' " + c.soxEncoding + " '" + theirs + "' trim 0 2");
    const auto theirData = DataChunk(FileBytes(theirs));
    ASSERT_GE(theirData.size(), recorded.size() - c.format.nBlockAlign);
    const std::size_t n = std::min(theirData.size(), recorded.size()) - c.format.nBlockAlign;
    EXPECT_TRUE(std::equal(recorded.begin(), recorded.begin() + static_cast<std::ptrdiff_t>(n), theirData.begin()));
  }
}

INSTANTIATE_TEST_SUITE_P(Codings, MapperRecording, ::testing::ValuesIn(Formats()),
                         [](const ::testing::TestParamInfo<CompactFormat>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
}  // namespace corvane::testing

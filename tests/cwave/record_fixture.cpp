/*
 * Gives recording tests a known input, a control whose events are captured, and a strict reading
 * of the file it writes. SetUp builds the control through NewControl, which a test can call again
 * between cases. FarEndSays keeps the spoken bytes in said_, to be compared with the audio that
 * ReadRecordedWav takes out of the recording.
 */
#include "tests/cwave/record_fixture.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "corvane/platform/sim_audio.h"
#include "corvane/testing/faults.h"
#include "corvane/text.h"

namespace corvane::testing {

namespace {
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The top byte is widened before its shift, since 0x80 or more would overflow int. The caller
  // keeps at + 3 inside b.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
bool IdAt(const std::vector<std::uint8_t>& b, std::size_t at, const char* id) {
  return std::memcmp(b.data() + at, id, 4) == 0;
}
}  // namespace

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

RecordedWav ReadRecordedWav(const std::string& path) {
  RecordedWav w;
  const auto b = ReadBytes(path);
  w.fileSize = b.size();
  // 12 bytes of RIFF and WAVE, 8 + 28 of format, 8 + 4 of fact and 8 of data header put the audio
  // at 68. A file that cannot be opened reads as empty and ends here.
  if (b.size() < 68) {
    w.problem = "shorter than its header: " + std::to_string(b.size());
    return w;
  }
  const struct {
    std::size_t at;
    const char* id;
  } ids[] = {{0, "RIFF"}, {8, "WAVE"}, {12, "fmt "}, {48, "fact"}, {60, "data"}};
  for (const auto& id : ids) {
    if (!IdAt(b, id.at, id.id)) {
      w.problem = std::string("no ") + id.id + " at " + std::to_string(id.at);
      return w;
    }
  }
  w.riffSize = Le32(b, 4);
  w.fmtSize = Le32(b, 16);
  w.fmt.assign(b.begin() + 20, b.begin() + 48);
  w.factSize = Le32(b, 52);
  w.factFrames = Le32(b, 56);
  w.dataSize = Le32(b, 64);
  // Summed as size_t, so that a huge dataSize does not wrap at 32 bits and pass.
  if (68 + std::size_t{w.dataSize} > b.size()) {
    w.problem = "data runs past the end";
    return w;
  }
  w.data.assign(b.begin() + 68, b.begin() + 68 + w.dataSize);
  w.afterData.assign(b.begin() + 68 + w.dataSize, b.end());
  w.ok = true;
  return w;
}

std::vector<std::uint8_t> Le16Samples(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> out(samples.size() * 2);
  std::memcpy(out.data(), samples.data(), out.size());
  return out;
}

void RecordTest::SetUp() {
  CWaveTest::SetUp();
  NewControl();
}

void RecordTest::NewControl() {
  // The old control goes first, so nothing it raises while ending lands in the cleared records.
  wave_.reset();
  platform::faults::Reset();
  platform::faults::CallCount("mmioOpenA");
  errs_.clear();
  meters_.clear();
  inBuffers_.clear();
  doneRecords_ = 0;
  wave_ = std::make_unique<cWave>(*site_);
  // Set before Init, so that errors raised there are recorded too.
  wave_->Events.Err = [this](const std::u16string& f, std::int32_t n, const std::u16string& d) {
    errs_.push_back({text::ToAnsi(f), n, text::ToAnsi(d)});
  };
  ASSERT_EQ(wave_->Init(), 0);
  wave_->Events.DoneRecord = [this] { ++doneRecords_; };
  wave_->Events.InMeter = [this](std::int16_t m) { meters_.push_back(m); };
  wave_->Events.InBuffer = [this](std::uintptr_t p, std::int32_t n) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(p);
    inBuffers_.emplace_back(bytes, bytes + n);
  };
}

void RecordTest::FarEndSays(const std::vector<std::uint8_t>& bytes) {
  said_ = bytes;
  const auto file = WritePcm("far_end.wav", PcmFormat(8000, 16, 1), bytes);
  platform::sim::SetFarEndAudioSource(0, platform::sim::SimAudioSource::WavFile(Path("far_end.wav"), false));
  // The line connects once and stays up across NewControl; later uses only replace the source.
  if (!call_) {
    call_.emplace();
    call_->Connect();
  }
  (void)file;
}

}  // namespace corvane::testing

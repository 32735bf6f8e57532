/*
 * Builds the wave files that the cWave tests play and gives each test a control, a scratch
 * directory and a record of the events raised. The free functions make formats and sample bytes,
 * which WritePcm and WriteRiff lay out as RIFF files on disk. SetUp connects DonePlay and Err to
 * counters and lists in the fixture, and the two waiting methods pump messages in virtual time
 * until such an event, or another condition, is seen.
 */
#include "tests/cwave/cwave_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>

#include "corvane/testing/faults.h"
#include "corvane/text.h"

namespace corvane::testing {

namespace {
// Bytes go out lowest first, whatever the byte order of the host, as RIFF sizes require.
void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
}  // namespace

// The block and byte rates are derived so that they agree with the other fields: 16 bits on 2
// channels at 44100 gives a block of 4 bytes and 176400 bytes per second.
WaveFormat PcmFormat(std::int32_t rate, std::int16_t bits, std::int16_t channels) {
  WaveFormat f;
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<std::int16_t>(bits / 8 * channels);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// A length shorter than the structure cuts off its last fields, and a longer one is padded with
// zeros.
std::vector<std::uint8_t> FormatBody(const WaveFormat& format, std::size_t length) {
  std::vector<std::uint8_t> out(length, 0);
  std::memcpy(out.data(), &format, std::min(length, sizeof format));
  return out;
}

// The generator's sequence is fixed by the C++ standard, so the same seed gives the same bytes on
// every platform.
std::vector<std::uint8_t> PatternBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

void CWaveTest::SetUp() {
  PlatformTest::SetUp();
  // Service calls are counted from the first count asked for: from now.
  platform::faults::CallCount("mmioOpenA");
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The process id keeps runs of the same case apart (two builds' suites
  // running at once on one machine).
  std::string leaf = "corvane_cwave_" + std::to_string(::getpid()) + "_" + std::string(info->test_suite_name()) + "_" +
                     info->name();
  // Names of parameterised tests contain slashes, which would otherwise turn the leaf into nested
  // directories.
  for (char& c : leaf)
    if (c == '/') c = '_';
  dir_ = std::filesystem::temp_directory_path() / leaf;
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
  site_ = std::make_unique<platform::ControlSite>();
  // The control is built on the site, so TearDown destroys it before the site.
  wave_ = std::make_unique<cWave>(*site_);
  wave_->Events.DonePlay = [this] { ++donePlays_; };
  wave_->Events.Err = [this](const std::u16string& f, std::int32_t n, const std::u16string& d) {
    errs_.push_back({text::ToAnsi(f), n, text::ToAnsi(d)});
  };
}

void CWaveTest::TearDown() {
  wave_.reset();
  site_.reset();
  std::filesystem::remove_all(dir_);
  PlatformTest::TearDown();
}

std::string CWaveTest::Path(const std::string& name) const { return (dir_ / name).string(); }

std::u16string CWaveTest::WidePath(const std::string& name) const { return text::FromAnsi(Path(name)); }

std::u16string CWaveTest::WriteRiff(const std::string& name, const std::string& form,
                                    const std::vector<RiffChunk>& chunks) {
  std::vector<std::uint8_t> body(form.begin(), form.end());
  for (const auto& c : chunks) {
    body.insert(body.end(), c.id.begin(), c.id.end());
    // A declared size replaces the real one in the header only, and the body is written unchanged.
    // This lets a test make a chunk that claims more or less than it holds.
    PutLe32(body, c.declaredSize.value_or(static_cast<std::uint32_t>(c.body.size())));
    body.insert(body.end(), c.body.begin(), c.body.end());
    // RIFF chunks start on even offsets, so an odd body gets a padding byte that its size does not
    // count. A chunk with a declared size is left exactly as given.
    if (c.body.size() % 2 == 1 && !c.declaredSize) body.push_back(0);
  }
  std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F'};
  // The size covers the form name and the chunks but not the eight bytes of the RIFF header
  // itself.
  PutLe32(file, static_cast<std::uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  std::ofstream out(Path(name), std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return WidePath(name);
}

std::u16string CWaveTest::WritePcm(const std::string& name, const WaveFormat& format,
                                   const std::vector<std::uint8_t>& data) {
  return WriteRiff(name, "WAVE", {{"fmt ", FormatBody(format)}, {"data", data}});
}

// A DonePlay raised before the call but not yet waited for counts at once. All those raised so far
// are then marked as seen, so two that arrive together satisfy one wait only.
bool CWaveTest::RunUntilDonePlay(platform::Duration timeout) {
  const bool done = platform::RunUntil([this] { return donePlays_ > donePlaysSeen_; }, timeout);
  donePlaysSeen_ = donePlays_;
  return done;
}

// The condition is tested before each message, so pumping stops right after the one that fulfils
// it. Time moves on by 1 ms only when the queue is empty, and messages already queued are still
// dispatched after the deadline.
bool CWaveTest::PumpUntil(const std::function<bool()>& stop, platform::Duration timeout) {
  const platform::TimePoint deadline = platform::Clock::Now() + timeout;
  while (!stop()) {
    platform::Message m;
    if (platform::PeekMessage(m, true)) {
      platform::DispatchMessage(m);
    } else if (platform::Clock::Now() < deadline) {
      platform::Clock::AdvanceVirtualTo(platform::Clock::Now() + std::chrono::milliseconds(1));
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace corvane::testing

// Files made by sox in the formats the wave mapper converts, played into a
// simulated phone line: each playback ends with DonePlay and the far end
// hears the file's length of audio in the line's own format; an 8 kHz mono
// file of a deterministic coding arrives sample for sample as sox decodes
// it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "corvane/platform/sim_audio.h"
#include "support/line_call.h"
#include "support/wave_bytes.h"
#include "tests/cwave/cwave_fixture.h"

namespace corvane::testing {
namespace {

namespace pf = corvane::platform;

constexpr std::int32_t kLineOut = 1;
constexpr std::size_t kLineBytesPerSecond = 16000;

struct SoxFormat {
  const char* name;
  const char* options;
  // 8 kHz mono with a deterministic decoder: the line hears exactly what
  // sox decodes.
  bool exact = false;
};

void PrintTo(const SoxFormat& f, std::ostream* os) { *os << f.name; }

class WaveSoxFormatTest : public CWaveTest, public ::testing::WithParamInterface<SoxFormat> {};

TEST_P(WaveSoxFormatTest, PlaysIntoTheLineWithItsWholeLength) {
  ASSERT_EQ(wave_->Init(), 0);
  LineCall call;
  call.Connect();
  const std::string path = Path(std::string(GetParam().name) + ".wav");
  const std::string command =
      "sox -q -n " + std::string(GetParam().options) + " '" + path + "' synth 1.5 sine 440 vol 0.5";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  WaveFileDetails details;
  ASSERT_EQ(wave_->GetDetailsWaveFile(WidePath(std::string(GetParam().name) + ".wav"), details), 0);
  EXPECT_EQ(details.SecondsLength, 1);

  std::int32_t device = kLineOut, bufferSize = 0;
  ASSERT_EQ(wave_->PlayStart(WidePath(std::string(GetParam().name) + ".wav"), device, bufferSize), 0);
  ASSERT_TRUE(RunUntilDonePlay());
  EXPECT_TRUE(errs_.empty());
  EXPECT_EQ(wave_->DonePlay(), CtlTrue);

  // 1.5 seconds at the line's rate; block-coded formats round their last
  // block up, a rate change may differ by a few samples.
  const double heard = static_cast<double>(pf::sim::FarEndReceivedAudio(0).size());
  EXPECT_NEAR(heard, 1.5 * kLineBytesPerSecond, 0.02 * kLineBytesPerSecond) << GetParam().name;

  if (GetParam().exact) {
    const std::string reference = Path(std::string(GetParam().name) + "_ref.wav");
    const std::string decode = "sox -q -D '" + path + "' -e signed-integer -b 16 '" + reference + "'";
    ASSERT_EQ(std::system(decode.c_str()), 0) << decode;
    const auto expected = Samples16(DataChunk(FileBytes(reference)));
    const auto got = Samples16(pf::sim::FarEndReceivedAudio(0));
    ASSERT_GT(expected.size(), 11000u);
    // sox may stop at the signal's length inside the last block.
    ASSERT_GE(got.size(), expected.size());
    EXPECT_LT(got.size() - expected.size(), 505u);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin())) << GetParam().name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WaveSoxFormatTest,
    ::testing::Values(SoxFormat{"pcm8k16mono", "-r 8000 -b 16 -c 1 -e signed-integer", true},
                      SoxFormat{"pcm44k16stereo", "-r 44100 -b 16 -c 2 -e signed-integer"},
                      SoxFormat{"pcm22k8mono", "-r 22050 -b 8 -c 1 -e unsigned-integer"},
                      SoxFormat{"pcm48k24mono", "-r 48000 -b 24 -c 1 -e signed-integer"},
                      SoxFormat{"float44k", "-r 44100 -b 32 -c 1 -e floating-point"},
                      SoxFormat{"mulaw8k", "-r 8000 -b 8 -c 1 -e u-law", true},
                      SoxFormat{"alaw8k", "-r 8000 -b 8 -c 1 -e a-law", true},
                      SoxFormat{"imaadpcm8k", "-r 8000 -c 1 -e ima-adpcm", true},
                      SoxFormat{"imaadpcm22kstereo", "-r 22050 -c 2 -e ima-adpcm"},
                      SoxFormat{"gsm8k", "-r 8000 -c 1 -e gsm-full-rate", true},
                      SoxFormat{"msadpcm8k", "-r 8000 -c 1 -e ms-adpcm", true},
                      SoxFormat{"msadpcm22kstereo", "-r 22050 -c 2 -e ms-adpcm"},
                      SoxFormat{"float64_8k", "-r 8000 -b 64 -c 1 -e floating-point", true},
                      SoxFormat{"float64_48kstereo", "-r 48000 -b 64 -c 2 -e floating-point"}),
    [](const ::testing::TestParamInfo<SoxFormat>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::testing

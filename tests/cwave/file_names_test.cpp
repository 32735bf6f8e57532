// File names are the system's own text: a name with characters beyond
// ASCII (or bytes that are no UTF-8 at all) is played and recorded under
// exactly that name, and a failure is told in the system's own words.
#include <gtest/gtest.h>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sim_audio.h"
#include "tests/cwave/record_fixture.h"

namespace corvane::testing {
namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;

using WaveFileNamesTest = RecordTest;

TEST_F(WaveFileNamesTest, NonAsciiNamesArePlayedAndRecordedAsNamed) {
  wave_->Events.DonePlay = [this] { ++donePlays_; };
  // Each name as a host writes it (wide text) and as the file system
  // holds it (UTF-8): "grüße 日本.wav" and "aufnahme ñ 😀.wav", the last
  // with a character beyond the 16-bit plane (a surrogate pair).
  struct Name {
    std::u16string wide;
    std::string utf8;
  };
  struct Case {
    Name prompt, recording;
  };
  // Bytes that are no UTF-8 have a wide form too (see corvane/text.h).
  for (const Case& c :
       {Case{{u"gr\u00fc\u00dfe \u65e5\u672c.wav", "gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac.wav"},
             {u"aufnahme \u00f1 \U0001F600.wav", "aufnahme \xc3\xb1 \xf0\x9f\x98\x80.wav"}},
        Case{{u"raw\xdce9.wav", "raw\xe9.wav"}, {u"raw\xdcff.wav", "raw\xff.wav"}}}) {
    const std::u16string folder = WidePath("");
    ASSERT_EQ(folder.back(), u'/');
    FarEndSays(PatternBytes(16000, 3));
    const auto prompt = PatternBytes(4000, 7);
    WritePcm(c.prompt.utf8, PcmFormat(8000, 16, 1), prompt);
    const std::u16string promptName = folder + c.prompt.wide;
    pf::sim::ClearFarEndReceivedAudio(0);
    ASSERT_EQ(wave_->PlayStart(promptName, kLineOut, 800), 0);
    ASSERT_TRUE(RunUntilDonePlay());
    EXPECT_EQ(pf::sim::FarEndReceivedAudio(0), prompt);
    WaveFileDetails d;
    ASSERT_EQ(wave_->GetDetailsWaveFile(promptName, d), 0);
    EXPECT_EQ(d.FileName, c.prompt.wide);
    EXPECT_EQ(d.FilePath, folder);

    ASSERT_EQ(wave_->RecordStart(kLineIn, folder + c.recording.wide, PcmFormat(8000, 16, 1), 800), 0);
    pf::RunFor(500ms);
    ASSERT_EQ(wave_->RecordStop(), 0);
    pf::RunFor(100ms);
    const RecordedWav w = ReadRecordedWav(Path(c.recording.utf8));
    ASSERT_TRUE(w.ok) << w.problem;
    EXPECT_EQ(w.dataSize, 8000u);
  }
  EXPECT_TRUE(errs_.empty());
}

// A recording the system cannot create is reported with the system's own
// text for why.
TEST_F(WaveFileNamesTest, AFileThatCannotBeCreatedIsReportedWithTheSystemsText) {
  FarEndSays(PatternBytes(1600, 3));
  EXPECT_EQ(RecordLine("no such folder/x.wav", 800), cwave_code::kCannotOpenFile);
  ASSERT_EQ(errs_.size(), 1u);
  EXPECT_EQ(errs_[0].function, "RecordACMStart:OpenFileIn");
  EXPECT_EQ(errs_[0].number, 0);
  EXPECT_EQ(errs_[0].description, "No such file or directory");
}

}  // namespace
}  // namespace corvane::testing

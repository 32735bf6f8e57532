// A host that stops, de-initialises or destroys the control from inside an
// event of a block's handling: nothing touches released buffers, and the
// file holds everything up to and including the block being handled.
#include <gtest/gtest.h>

#include "corvane/platform/memory.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/sim_audio.h"
#include "corvane/testing/faults.h"
#include "tests/cwave/record_fixture.h"

namespace corvane::testing {
namespace {

namespace pf = corvane::platform;
namespace faults = corvane::platform::faults;
using namespace std::chrono_literals;

enum class Event { kInMeter, kInBuffer, kErr };
enum class Action { kStop, kDeInit, kDestroy };

// Both overloads only label failure messages; the return after the switch serves a value outside
// the enum.
const char* Name(Event e) {
  switch (e) {
    case Event::kInMeter: return "InMeter";
    case Event::kInBuffer: return "InBuffer";
    case Event::kErr: return "Err";
  }
  return "";
}
const char* Name(Action a) {
  switch (a) {
    case Action::kStop: return "RecordStop";
    case Action::kDeInit: return "DeInit";
    case Action::kDestroy: return "destruction";
  }
  return "";
}

class RecordReentryTest : public RecordTest {};

TEST_F(RecordReentryTest, EndingTheRecordingFromInsideABlocksEventsKeepsThatBlock) {
  for (Event event : {Event::kInMeter, Event::kInBuffer, Event::kErr}) {
    for (Action action : {Action::kStop, Action::kDeInit, Action::kDestroy}) {
      const std::string what = std::string(Name(action)) + " inside " + Name(event);
      // Handlers of the previous round captured that round's locals by reference, so each
      // combination gets a new control, and the old one goes before the faults are reset.
      wave_.reset();
      faults::Reset();
      faults::CallCount("waveInClose");
      wave_ = std::make_unique<cWave>(*site_);
      ASSERT_EQ(wave_->Init(), 0);
      FarEndSays(PatternBytes(32000, 11));
      wave_->MeterIn(CtlTrue);
      wave_->CutSilence(CtlTrue);  // also through silence cutting: block 3 is written directly
      // On the third block's event.
      int seen = 0;
      // Set before the action runs, so an event raised by the stop or the destruction itself
      // cannot start a second one.
      bool acted = false;
      // Held by the test, not by a handler: wave_.reset() runs here while the control is still
      // raising the event, and the captures must outlive it.
      const auto act = [&] {
        if (++seen != 3 || acted) return;
        acted = true;
        switch (action) {
          case Action::kStop: wave_->RecordStop(); break;
          case Action::kDeInit: wave_->DeInit(); break;
          case Action::kDestroy: wave_.reset(); break;
        }
      };
      if (event == Event::kInMeter) wave_->Events.InMeter = [&](std::int16_t) { act(); };
      if (event == Event::kInBuffer) wave_->Events.InBuffer = [&](std::uintptr_t, std::int32_t) { act(); };
      if (event == Event::kErr) {
        // Err comes from a failed conversion, not from each block, so the count starts at two and
        // the first Err already acts. The skip lets blocks 1 and 2 convert, then block 3's
        // conversion fails once with 512; its recorded bytes are still expected in the file.
        seen = 2;
        faults::Arm("acmStreamConvert", 512, 1, /*skip=*/2);
        wave_->Events.Err = [&](const std::u16string&, std::int32_t, const std::u16string&) { act(); };
      }
      ASSERT_EQ(RecordLine("r.wav", 800), 0) << what;
      pf::RunFor(500ms);
      EXPECT_TRUE(acted) << what;
      // After kDestroy there is no control left to ask.
      if (wave_) {
        EXPECT_EQ(wave_->IsRecording(), CtlFalse) << what;
      }
      const RecordedWav w = ReadRecordedWav(Path("r.wav"));
      ASSERT_TRUE(w.ok) << what << ": " << w.problem;
      // 500 ms is time for ten blocks, so three times 800 bytes also shows that nothing was
      // written after the third.
      ASSERT_EQ(w.dataSize, 2400u) << what;
      EXPECT_TRUE(std::equal(w.data.begin(), w.data.end(), said_.begin())) << what;
      EXPECT_EQ(pf::MemLiveBlocks(), 0u) << what;
      // Stop, DeInit and destruction must each close the device exactly once.
      EXPECT_EQ(faults::CallCount("waveInClose"), 1) << what;
    }
  }
}

TEST_F(RecordReentryTest, ANewRecordingStartedInsideAnEventRunsOnItsOwn) {
  FarEndSays(PatternBytes(32000, 12));
  bool restarted = false;
  wave_->Events.InBuffer = [&](std::uintptr_t, std::int32_t) {
    // The handler stays installed for the second recording and would otherwise stop and restart
    // that one too.
    if (restarted) return;
    restarted = true;
    wave_->RecordStop();
    EXPECT_EQ(RecordLine("second.wav", 800), 0);
  };
  ASSERT_EQ(RecordLine("first.wav", 800), 0);
  pf::RunFor(500ms);
  ASSERT_EQ(wave_->RecordStop(), 0);
  EXPECT_EQ(ReadRecordedWav(Path("first.wav")).dataSize, 800u);
  // The second recording's device restarts the far end's voice.
  const RecordedWav w = ReadRecordedWav(Path("second.wav"));
  ASSERT_TRUE(w.ok) << w.problem;
  // The first block took 50 ms, leaving 450 ms: nine blocks, 7200 bytes.
  EXPECT_EQ(w.dataSize, 8000u - 800u);
  EXPECT_EQ(pf::MemLiveBlocks(), 0u);
  EXPECT_TRUE(errs_.empty());
}

}  // namespace
}  // namespace corvane::testing

/*
 * Exercises the mailbox against a real folder under the system's temporary directory, then the
 * level meter's arithmetic on its own. A recording starts under a hidden part name, Add moves it
 * to its final name and writes its index line, SetState appends later changes, and RemoveDeleted
 * and RecoverInterrupted finish what an ended session or a killed writer left. Tests stage each
 * interruption by leaving behind the files it would leave, by releasing a claim, or by killing a
 * forked child. All state lives on disk, so what one call wrote is checked through later calls and
 * the files themselves.
 */
#include "tools/answering_machine/mailbox.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/answering_machine/level_meter.h"
#include "tools/answering_machine/listening_session.h"
#include "tools/wav_file.h"

namespace corvane::tools::am {
namespace {

namespace fs = std::filesystem;

// Gives each test its own empty mailbox folder and removes it afterwards. Nothing but the folder's
// contents carries from one step of a test to the next.
class MailboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so tests of one run do not share a folder.
    dir_ = fs::temp_directory_path() /
           ("corvane-mailbox-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed never reached TearDown, so a folder of the same name may still hold
    // old messages, which would change the file names and index contents the tests expect.
    fs::remove_all(dir_);
    std::string why;
    // A fatal failure here keeps the test body from running on a folder that was not set up.
    ASSERT_TRUE(box().Create(&why)) << why;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Every call builds a new Mailbox, so an assertion cannot pass on something an earlier object
  // merely remembered: it has to be in the folder.
  Mailbox box() const { return Mailbox(dir_.string()); }
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next call looks for it. Its single byte is not a sound file, which suits tests that need only
  // a name to exist but not those where recovery must find audio.
  void Touch(const std::string& path) { std::ofstream(path) << "x"; }

  // 2026-12-23 17:05:12 UTC.
  static std::chrono::system_clock::time_point Noon() {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1798045512));
  }

  fs::path dir_;
};

// What the line says about a caller never leaves the folder or hides a file;
// a SIP caller's user part names the file as a number does.
TEST_F(MailboxTest, FileNamesComeFromTheTimeAndAFilteredNumber) {
  // Punctuation, spaces, dots and slashes drop out while letters, digits and a leading plus stay:
  // "../9/.." leaves "9", and "../.." leaves nothing, so it falls back to "unknown" just as an
  // empty number does.
  const struct {
    const char* number;
    const char* name;
  } cases[] = {
      {"5550101", "20261223-170512_5550101.wav"},
      {"+1 (425) 555-0101", "20261223-170512_+14255550101.wav"},
      {"alice", "20261223-170512_alice.wav"},
      {"BLOCKED CALL", "20261223-170512_blocked.wav"},
      {"CALLERID UNAVAILABLE", "20261223-170512_unknown.wav"},
      {"OUT OF AREA", "20261223-170512_unknown.wav"},
      {"UNKNOWN", "20261223-170512_unknown.wav"},
      {"../../etc/passwd", "20261223-170512_etcpasswd.wav"},
      {"../9/..", "20261223-170512_9.wav"},
      {"../..", "20261223-170512_unknown.wav"},
      {"", "20261223-170512_unknown.wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(box().NewFileName(Noon(), c.number), c.name) << c.number;
}

// The meter's figures say what they are, and the countdown to the silence
// cut-off shows only while it runs.
TEST_F(MailboxTest, TheMeterLabelsItsFiguresAndCountsDownOnlyWhenQuiet) {
  // The reading holds the level, the meter step out of 128, the elapsed seconds and an optional
  // time until the cut-off; leaving that last one empty means no countdown is running.
  const MeterReading speaking{-20.0, 37, 65.5, std::nullopt};
  MeterReading quiet = speaking;
  quiet.endsInSeconds = 1.5;
  // 65.5 seconds is one minute and 5.5 seconds, hence "01:05.5".
  EXPECT_NE(InteractiveMeterLine(speaking).find("01:05.5"), std::string::npos);
  EXPECT_NE(InteractiveMeterLine(speaking).find("-20.0 dBFS  cWave meter  37/128"), std::string::npos)
      << InteractiveMeterLine(speaking);
  EXPECT_NE(PlainMeterLine(speaking).find("-20.0 dBFS (loudest block since the last line)"), std::string::npos);
  // Both forms of the line must agree on when the countdown appears, so each is checked with and
  // without it.
  for (const std::string& line : {InteractiveMeterLine(speaking), PlainMeterLine(speaking)})
    EXPECT_EQ(line.find("quiet"), std::string::npos) << line;
  for (const std::string& line : {InteractiveMeterLine(quiet), PlainMeterLine(quiet)})
    EXPECT_NE(line.find("quiet: ends in 1.5 s"), std::string::npos) << line;
}

// cTapi says "UNKNOWN" for a caller whose line gives no name: the mailbox
// names such a caller by its number, or its SIP user part.
TEST_F(MailboxTest, ACallerWithoutANameIsNamedByItsNumber) {
  // The second and third rows show the fallback to the number. In the last four, name and number
  // are equal, so the result is the same whichever of them is chosen.
  const struct {
    const char* name;
    const char* number;
    const char* shown;
  } cases[] = {
      {"Ada Lovelace", "5550100", "Ada Lovelace"},
      {"UNKNOWN", "5550100", "5550100"},
      {"UNKNOWN", "alice", "alice"},
      {"UNKNOWN", "UNKNOWN", "UNKNOWN"},
      {"BLOCKED CALL", "BLOCKED CALL", "BLOCKED CALL"},
      {"CALLERID UNAVAILABLE", "CALLERID UNAVAILABLE", "CALLERID UNAVAILABLE"},
      {"", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CallerNameOf(c.name, c.number), c.shown) << c.name << " / " << c.number;
}

// A new name has to be free both as a finished message and as a recording in progress. With the
// plain name taken the suffix starts at -2, and a part file under that name pushes the next one to
// -3.
TEST_F(MailboxTest, ANameInUseOrBeingRecordedGetsANumber) {
  Touch(box().PathOf("20261223-170512_5550101.wav"));
  EXPECT_EQ(box().NewFileName(Noon(), "5550101"), "20261223-170512_5550101-2.wav");
  Touch(box().PartPathOf("20261223-170512_5550101-2.wav"));
  EXPECT_EQ(box().NewFileName(Noon(), "5550101"), "20261223-170512_5550101-3.wav");
}

// Follows the normal path of a message: a part file exists, Add moves it to its final name, and
// the index then returns the entries in the order they were added. The quotes inside the first
// name check that text survives the index's JSON escaping.
TEST_F(MailboxTest, AddMovesTheRecordingIntoPlaceAndTheIndexReadsBack) {
  const MessageEntry a{"a.wav", "5550101", "Ada \"the first\" Lovelace", "2026-12-23T17:05:12Z", 4.25, "hangup"};
  const MessageEntry b{"b.wav", "BLOCKED CALL", "BLOCKED CALL", "2026-12-23T17:06:00Z", 1.5, "#"};
  for (const MessageEntry& e : {a, b}) {
    Touch(box().PartPathOf(e.file));
    std::string why;
    ASSERT_TRUE(box().Add(e, &why)) << why;
    EXPECT_FALSE(fs::exists(box().PartPathOf(e.file)));
    EXPECT_TRUE(fs::exists(box().PathOf(e.file)));
  }
  std::string why;
  const auto entries = box().Read(&why);
  ASSERT_TRUE(entries) << why;
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, a.name);
  // 4.25 has an exact binary form, so comparing for equality is sound after a trip through text.
  EXPECT_EQ((*entries)[0].seconds, 4.25);
  EXPECT_EQ((*entries)[1].number, "BLOCKED CALL");
  EXPECT_EQ((*entries)[1].ended, "#");
  EXPECT_EQ(box().WavFiles(), (std::vector<std::string>{"a.wav", "b.wav"}));
}

// A peer's name in bytes that are not UTF-8 still makes an index line.
TEST_F(MailboxTest, ANameThatIsNotUtf8IsIndexedWithReplacementCharacters) {
  Touch(box().PartPathOf("a.wav"));
  std::string why;
  // The byte E9 opens a three-byte UTF-8 sequence, but nothing follows it. It is replaced by
  // U+FFFD, whose encoding is EF BF BD, so the line stays valid JSON and the rest of the name is
  // kept.
  ASSERT_TRUE(box().Add({"a.wav", "5550101", "Andr\xE9", "t", 1, "hangup"}, &why)) << why;
  const auto entries = box().Read(&why);
  ASSERT_TRUE(entries && entries->size() == 1u) << why;
  EXPECT_EQ((*entries)[0].name, "Andr\xEF\xBF\xBD");
}

// The index must not name a message whose sound does not exist, so Add fails when there is no part
// file to move and gives a reason. Reading afterwards succeeds with no entries: an empty mailbox
// is not an error.
TEST_F(MailboxTest, AddWithoutARecordingWritesNoIndexLine) {
  std::string why;
  EXPECT_FALSE(box().Add({"missing.wav", "1", "n", "t", 1, "hangup"}, &why));
  EXPECT_FALSE(why.empty());
  const auto entries = box().Read(&why);
  ASSERT_TRUE(entries);
  EXPECT_TRUE(entries->empty());
}

// A complete line that makes no sense fails the whole read instead of being skipped. File names
// that climb out of the folder or name a hidden part file count as such lines too.
TEST_F(MailboxTest, AnIndexLineThatIsNotAMessageIsReportedWithItsNumber) {
  const char* bad[] = {
      "not json",
      R"({"file":"a.wav","number":"1","name":"n","start":"t","seconds":"long","ended":"#"})",
      R"({"file":"../a.wav","number":"1","name":"n","start":"t","seconds":1,"ended":"#"})",
      R"({"file":".a.wav.part","number":"1","name":"n","start":"t","seconds":1,"ended":"#"})",
      R"({"number":"1","name":"n","start":"t","seconds":1,"ended":"#"})",
      R"({"file":"b.wav","state":"saved"})",      // a state for a message not in the index
      R"({"file":"a.wav","state":"archived"})",   // an unknown state
      R"({"file":"a.wav"})",                      // neither a message nor a state
  };
  for (const char* line : bad) {
    std::ofstream(box().IndexPath()) << R"({"file":"a.wav","number":"1","name":"n","start":"t","seconds":1,"ended":"#"})"
                                     << "\n"
                                     << line << "\n";
    std::string why;
    EXPECT_FALSE(box().Read(&why)) << line;
    EXPECT_NE(why.find("line 2"), std::string::npos) << why;
  }
}

// Recovery rebuilds an index entry from the file alone: number and start time come from the name,
// the length from the audio. The "-2" suffix only made the name unique, so it must not end up in
// the number.
TEST_F(MailboxTest, AHalfWrittenRecordingOfAnEarlierRunIsKeptWhenItHoldsSound) {
  const std::string kept = "20261223-170512_5550101-2.wav";
  // 4000 samples at 8000 per second last 0.5 seconds, the length expected in the index below.
  ASSERT_EQ(WriteWav(box().PartPathOf(kept), Pcm16(8000, std::vector<std::int16_t>(4000, 1000))), 0);
  Touch(box().PartPathOf("20261223-170600_5550102.wav"));  // not a sound file
  ASSERT_EQ(WriteWav(box().PartPathOf("20261223-170700_5550103.wav"), Pcm16(8000, {})), 0);  // no sound

  const std::vector<std::string> report = box().RecoverInterrupted();
  // Each of the three part files gets a line in the report, including the two that do not become
  // messages.
  EXPECT_EQ(report.size(), 3u);
  EXPECT_EQ(box().WavFiles(), std::vector<std::string>{kept});
  // No part file may stay behind, or the next start would report it again.
  for (const auto& e : fs::directory_iterator(dir_)) EXPECT_NE(e.path().extension(), ".part") << e.path();
  std::string why;
  const auto entries = box().Read(&why);
  ASSERT_TRUE(entries) << why;
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].file, kept);
  EXPECT_EQ((*entries)[0].number, "5550101");
  EXPECT_EQ((*entries)[0].start, "2026-12-23T17:05:12Z");
  EXPECT_EQ((*entries)[0].seconds, 0.5);
  EXPECT_EQ((*entries)[0].ended, "interrupted");
}

// Several machines on one folder: what one writes, another never takes
// from under it, and nothing is replaced or lost.
TEST_F(MailboxTest, RecordingsInProgressAreLockedAndTakenOverOnlyWhenTheirWriterIsGone) {
  std::string why;
  auto first = box().StartRecording(Noon(), "5550101", &why);
  // The first recording has no sound yet, but its name is already reserved, so the second gets the
  // -2 suffix.
  auto second = box().StartRecording(Noon(), "5550101", &why);  // another machine, the same second
  ASSERT_TRUE(first && second) << why;
  EXPECT_EQ(first->file, "20261223-170512_5550101.wav");
  EXPECT_EQ(second->file, "20261223-170512_5550101-2.wav");
  // Both files hold real samples, so recovery would keep either one if it considered the writer
  // gone; only the claims hold it back.
  for (const auto* r : {&*first, &*second})
    ASSERT_EQ(WriteWav(box().PartPathOf(r->file), Pcm16(8000, std::vector<std::int16_t>(800, 1000))), 0);
  Touch(box().PathOf(".x.wav.claim-1-0"));  // a writer that died before linking its claim

  // The leftover claim file is cleared without a report line, as no recording is lost with it.
  EXPECT_TRUE(box().RecoverInterrupted().empty());  // both writers are alive
  EXPECT_TRUE(fs::exists(box().PartPathOf(first->file)));
  EXPECT_TRUE(fs::exists(box().PartPathOf(second->file)));
  EXPECT_FALSE(fs::exists(box().PathOf(".x.wav.claim-1-0")));

  // Releasing the claim leaves the part file in place, which is the state a dead writer leaves.
  // The first claim stays held, so the next recovery must take one recording and leave the other.
  second->claim.Release();  // its writer is gone
  const auto report = box().RecoverInterrupted();
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0], "kept " + second->file + ", interrupted by the end of an earlier run");
  EXPECT_TRUE(fs::exists(box().PartPathOf(first->file)));
  const auto entries = box().Read(&why);
  ASSERT_TRUE(entries) << why;
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].file, second->file);
}

// If the final name is taken by the time of the move, Add picks the next free one, reports it
// through keptAs and writes that name to the index. A caller must therefore use keptAs afterwards
// and not the name it passed in.
TEST_F(MailboxTest, AddNeverReplacesAMessageOfTheSameName) {
  Touch(box().PathOf("a.wav"));  // another machine's message, put there meanwhile
  Touch(box().PartPathOf("a.wav"));
  std::string why, keptAs;
  ASSERT_TRUE(box().Add({"a.wav", "1", "n", "t", 1, "hangup"}, &why, &keptAs)) << why;
  EXPECT_EQ(keptAs, "a-2.wav");
  // The hyphen sorts before the dot, so "a-2.wav" comes ahead of "a.wav".
  EXPECT_EQ(box().WavFiles(), (std::vector<std::string>{"a-2.wav", "a.wav"}));
  const auto entries = box().Read(&why);
  ASSERT_TRUE(entries && entries->size() == 1u) << why;
  // The file that was already there still has no index line; Add writes one only for the message
  // it was given.
  EXPECT_EQ((*entries)[0].file, "a-2.wav");
}

// A writer killed while appending leaves a last line without its newline. Read must pass over that
// fragment, and the next Add must not run its own line into it, or the new message would be lost
// with the torn one.
TEST_F(MailboxTest, ALineTornByAKilledWriterHidesNothingAndSwallowsNothing) {
  const MessageEntry a{"a.wav", "1", "n", "t", 1, "hangup"};
  Touch(box().PartPathOf(a.file));
  std::string why;
  ASSERT_TRUE(box().Add(a, &why)) << why;
  std::ofstream(box().IndexPath(), std::ios::app) << R"({"file":"b.wav","num)";
  auto entries = box().Read(&why);
  ASSERT_TRUE(entries) << why;
  EXPECT_EQ(entries->size(), 1u);
  const MessageEntry c{"c.wav", "3", "n", "t", 1, "#"};
  Touch(box().PartPathOf(c.file));
  ASSERT_TRUE(box().Add(c, &why)) << why;
  entries = box().Read(&why);
  ASSERT_TRUE(entries) << why;
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].file, "a.wav");
  EXPECT_EQ((*entries)[1].file, "c.wav");
}

// Recovery must also finish an Add that stopped halfway, whichever of its steps was the last one
// done.
TEST_F(MailboxTest, AWriterKilledWhileAddingLeavesOneMessageNotTwo) {
  // Killed between moving the recording into place and dropping its
  // hidden name, and another between that and its index line.
  const std::string both = "20261223-170512_5550101.wav", unindexed = "20261223-170600_5550102.wav";
  for (const std::string& f : {both, unindexed})
    ASSERT_EQ(WriteWav(box().PathOf(f), Pcm16(8000, std::vector<std::int16_t>(4000, 1000))), 0);
  // The hard link gives one recording both its final and its hidden name. Recovery has to see that
  // they are the same file and drop the hidden name; treating it as a separate recording would
  // produce a second message.
  fs::create_hard_link(box().PathOf(both), box().PartPathOf(both));
  box().RecoverInterrupted();
  EXPECT_EQ(box().WavFiles(), (std::vector<std::string>{both, unindexed}));
  EXPECT_FALSE(fs::exists(box().PartPathOf(both)));
  std::string why;
  const auto entries = box().Read(&why);
  ASSERT_TRUE(entries) << why;
  ASSERT_EQ(entries->size(), 2u);
  for (const auto& e : *entries) EXPECT_EQ(e.ended, "interrupted");
  // A second pass finds both messages indexed and no part files, so it has nothing to do and adds
  // no further lines.
  EXPECT_TRUE(box().RecoverInterrupted().empty());  // nothing twice
  EXPECT_EQ(box().Read(&why)->size(), 2u);
}

// The last state written for a message is the one that counts, and a deletion is only a mark until
// RemoveDeleted takes the file away.
TEST_F(MailboxTest, StatesChangeByAppendedLinesAndDeletedMessagesGoWhenRemoved) {
  for (const char* f : {"a.wav", "b.wav", "c.wav"}) {
    Touch(box().PartPathOf(f));
    std::string why;
    ASSERT_TRUE(box().Add({f, "1", "n", "t", 1, "hangup"}, &why)) << why;
  }
  std::string why;
  ASSERT_TRUE(box().SetState("a.wav", MessageState::kSaved, &why)) << why;
  ASSERT_TRUE(box().SetState("b.wav", MessageState::kDeleted, &why)) << why;
  ASSERT_TRUE(box().SetState("c.wav", MessageState::kDeleted, &why)) << why;
  ASSERT_TRUE(box().SetState("c.wav", MessageState::kNew, &why)) << why;  // changed their mind
  // A state for a message the index does not know is refused, and the reason names the file.
  // Written anyway, such a line would make later reads fail.
  EXPECT_FALSE(box().SetState("z.wav", MessageState::kSaved, &why));
  EXPECT_NE(why.find("z.wav"), std::string::npos);
  // Reads the index again on each call, so it shows what is stored at that moment.
  auto states = [&] {
    std::vector<std::string> out;
    const auto entries = box().Read(&why);
    for (const auto& e : *entries) out.push_back(e.file + ":" + e.state);
    return out;
  };
  EXPECT_EQ(states(), (std::vector<std::string>{"a.wav:saved", "b.wav:deleted", "c.wav:new"}));
  EXPECT_TRUE(fs::exists(box().PathOf("b.wav")));  // kept until the session ends

  // Only b.wav goes. c.wav was marked deleted too, but its later change to new overrides that.
  EXPECT_EQ(box().RemoveDeleted(), std::vector<std::string>{"removed b.wav"});
  EXPECT_FALSE(fs::exists(box().PathOf("b.wav")));
  EXPECT_EQ(states(), (std::vector<std::string>{"a.wav:saved", "c.wav:new"}));
  // Killed between removing a file and saying so: the next run finishes.
  ASSERT_TRUE(box().SetState("a.wav", MessageState::kDeleted, &why)) << why;
  // The file is gone while the index still says deleted. RemoveDeleted must take the missing file
  // as work already done and still record the removal, or the entry would stay in the index for
  // good.
  fs::remove(box().PathOf("a.wav"));
  EXPECT_EQ(box().RemoveDeleted(), std::vector<std::string>{"removed a.wav"});
  EXPECT_EQ(states(), (std::vector<std::string>{"c.wav:new"}));
  // The remaining message is indexed and the removed ones left no files, so recovery finds nothing
  // to bring back.
  EXPECT_TRUE(box().RecoverInterrupted().empty());
}

// Several machines share the folder: a start, or another session's end,
// finishes only the deletions no live session can still take back.
TEST_F(MailboxTest, ADeletionWaitsForItsOwnListeningSessionOnly) {
  for (const char* f : {"live.wav", "ended.wav", "killed.wav", "plain.wav"}) {
    Touch(box().PartPathOf(f));
    std::string why;
    ASSERT_TRUE(box().Add({f, "1", "n", "t", 1, "hangup"}, &why)) << why;
  }
  std::string why;
  std::optional<ListeningSession> live = ListeningSession::Open(dir_.string(), &why);
  std::optional<ListeningSession> ended = ListeningSession::Open(dir_.string(), &why);
  ASSERT_TRUE(live && ended) << why;
  // Deletions are tied to a session by its id, so two sessions open at once, even in one process,
  // need different ones.
  ASSERT_NE(live->id(), ended->id());
  ASSERT_TRUE(box().SetState("live.wav", MessageState::kDeleted, &why, live->id())) << why;
  ASSERT_TRUE(box().SetState("ended.wav", MessageState::kDeleted, &why, ended->id())) << why;
  // A session whose process was killed leaves its lock file, unlocked.
  const std::string killedId = "4242-0-1";
  Touch((dir_ / (".session-" + killedId + ".lock")).string());
  ASSERT_TRUE(box().SetState("killed.wav", MessageState::kDeleted, &why, killedId)) << why;
  // Without a session id nobody is left who could take the deletion back, so it is due at the next
  // RemoveDeleted.
  ASSERT_TRUE(box().SetState("plain.wav", MessageState::kDeleted, &why)) << why;
  // Destroying the session ends it, and this has to come before RemoveDeleted for its deletion to
  // count as final.
  ended.reset();

  // A machine starting: all but the live session's.
  std::vector<std::string> removed = box().RemoveDeleted();
  // Sorting keeps the check independent of the order in which the files are removed.
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{"removed ended.wav", "removed killed.wav", "removed plain.wav"}));
  EXPECT_TRUE(fs::exists(box().PathOf("live.wav")));
  // Once the dead session's deletion is finished, its lock file goes too.
  EXPECT_FALSE(fs::exists(dir_ / (".session-" + killedId + ".lock")));
  // The owner takes it back, deletes it again, and the session ends.
  ASSERT_TRUE(box().SetState("live.wav", MessageState::kSaved, &why, live->id())) << why;
  // Passing its own id lets a session finish its deletions while it is still open. Here the
  // message has been taken back to saved, so there is nothing to remove.
  EXPECT_TRUE(box().RemoveDeleted(live->id()).empty());
  ASSERT_TRUE(box().SetState("live.wav", MessageState::kDeleted, &why, live->id())) << why;
  EXPECT_EQ(box().RemoveDeleted(live->id()), std::vector<std::string>{"removed live.wav"});
  live.reset();
  // Searching backwards from position 0 can match only at the start of the name, so this checks
  // that no session file is left, from whichever session.
  for (const auto& f : fs::directory_iterator(dir_))
    EXPECT_EQ(f.path().filename().string().rfind(".session-", 0), std::string::npos) << f.path();
  // A second machine finishing the same deletion leaves the index readable.
  const auto before = box().Read(&why);
  ASSERT_TRUE(before) << why;
  // Two machines may both record the same removal. The repeated line must be accepted without
  // effect, unlike a state for a message that was never in the index.
  std::ofstream(box().IndexPath(), std::ios::app) << R"({"file":"live.wav","state":"removed"})" << "\n";
  const auto after = box().Read(&why);
  ASSERT_TRUE(after) << why;
  EXPECT_EQ(after->size(), before->size());
}

// A removed message's name may go to a new message: its states are its own.
TEST_F(MailboxTest, ANameARemovedMessageHadServesANewOne) {
  std::string why;
  // The round number is stored as the caller's number, which tells the two messages named a.wav
  // apart below.
  for (int round = 0; round < 2; ++round) {
    Touch(box().PartPathOf("a.wav"));
    ASSERT_TRUE(box().Add({"a.wav", std::to_string(round), "n", "t", 1, "hangup"}, &why)) << why;
    if (round == 0) {
      ASSERT_TRUE(box().SetState("a.wav", MessageState::kDeleted, &why)) << why;
      ASSERT_EQ(box().RemoveDeleted(), std::vector<std::string>{"removed a.wav"});
    }
  }
  // The change must reach the second message only; the first keeps its removed state.
  ASSERT_TRUE(box().SetState("a.wav", MessageState::kSaved, &why)) << why;
  const auto entries = box().Read(&why);
  ASSERT_TRUE(entries && entries->size() == 1u) << why;
  EXPECT_EQ((*entries)[0].number, "1");
  EXPECT_EQ((*entries)[0].state, "saved");
  // ReadWithRemoved also returns removed messages, in index order, so the old a.wav comes first
  // and the new one second.
  const auto all = box().ReadWithRemoved(&why);
  ASSERT_TRUE(all && all->size() == 2u) << why;
  EXPECT_EQ((*all)[0].state, "removed");
}

// A process killed at any moment of a run of state changes leaves an index
// that reads, each message in one of its states, and takes the next change.
TEST_F(MailboxTest, AProcessKilledDuringStateChangesLeavesTheMailboxConsistent) {
  for (const char* f : {"a.wav", "b.wav"}) {
    Touch(box().PartPathOf(f));
    std::string why;
    ASSERT_TRUE(box().Add({f, "1", "n", "t", 1, "hangup"}, &why)) << why;
  }
  const auto indexBytes = [&] { return fs::file_size(box().IndexPath()); };
  for (int round = 0; round < 5; ++round) {
    // The wait below measures growth from this point, because the index already holds the lines of
    // earlier rounds. It ends only because state changes make the index longer.
    const auto before = indexBytes();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The count is far larger than the child should get through before it is killed. Modulo 2
      // and 3 together repeat every six steps: b deleted, a saved, b saved, a deleted, b saved, a
      // saved, so both messages pass through both states.
      for (int i = 0; i < 1000000; ++i) {
        std::string why;
        box().SetState(i % 2 ? "a.wav" : "b.wav", i % 3 ? MessageState::kSaved : MessageState::kDeleted, &why);
      }
      ::_exit(0);
    }
    // Killed once it is well into its changes (both messages changed many
    // times over), wherever it then is.
    while (indexBytes() < before + 2000) {
    }
    ::kill(child, SIGKILL);
    // Waiting for the child makes sure it has ended before the index is read. The signal check
    // then proves that it was stopped in the middle of its work and did not run out of changes.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own";
    std::string why;
    const auto entries = box().Read(&why);
    ASSERT_TRUE(entries) << why;
    ASSERT_EQ(entries->size(), 2u);
    // New is not a possible state here: by the time of the kill the child had changed both
    // messages, including the one set back to new at the end of the round before.
    for (const auto& e : *entries) EXPECT_TRUE(e.state == "saved" || e.state == "deleted") << e.state;
    // The next writer must be able to continue from whatever the killed one left, a torn last line
    // included.
    ASSERT_TRUE(box().SetState("a.wav", MessageState::kNew, &why)) << why;
    const auto after = box().Read(&why);
    ASSERT_TRUE(after) << why;
    // a.wav was added first, and state changes do not alter the order of the entries, so it is at
    // the front.
    EXPECT_EQ(after->front().state, "new");
  }
}

// 3277 is about a tenth of full scale, and 20 times the base-10 logarithm of 0.1 is -20. Silence
// has no finite logarithm, so it reads as the floor of -120, and a count of zero gives the same
// figure instead of a division by zero.
TEST(LevelMeterTest, RmsLevelInDecibelsBelowFullScale) {
  const std::int16_t full[] = {32767, -32768, 32767, -32768};
  const std::int16_t tenth[] = {3277, -3277};
  const std::int16_t silence[] = {0, 0, 0};
  EXPECT_NEAR(RmsDbfs(full, 4), 0.0, 0.01);
  EXPECT_NEAR(RmsDbfs(tenth, 2), -20.0, 0.01);
  EXPECT_EQ(RmsDbfs(silence, 3), -120.0);
  EXPECT_EQ(RmsDbfs(silence, 0), -120.0);
}

}  // namespace
}  // namespace corvane::tools::am

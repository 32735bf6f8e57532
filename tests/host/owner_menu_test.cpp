// The owner's menu as a state machine, against a line that only writes
// down what it is asked to do: the PIN and its tries, the counts, moving
// about the messages, marking them, type-ahead, the wait that repeats once,
// and the greeting.
#include "tools/answering_machine/owner_menu.h"
#include "tools/answering_machine/owner_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/answering_machine/folder_store.h"
#include "tools/wav_file.h"

namespace corvane::tools::am {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Compared word for word with what the menu says, so a change to the menu's phrase has to be made
// here too.
const std::string kMainOptions =
    "To listen to your messages, press 1. For your greeting, press 3. To leave, press star.";

// Nothing on this line happens by itself: no prompt ends and no wait runs out until the test calls
// OnPlayDone or OnTimer. `log` keeps the calls in the order they came, across all kinds, which is
// how a test tells that a prompt was stopped before the next was said.
class FakeLine final : public OwnerLine {
 public:
  void Say(const Words& words) override {
    said.push_back(words);
    log.push_back("say");
  }
  bool Play(const std::string& path) override {
    played.push_back(path);
    log.push_back("play " + fs::path(path).filename().string());
    // A missing file is reported as one that cannot be played.
    return fs::exists(path);
  }
  void StopPlaying() override { log.push_back("stop"); }
  bool Skip(int seconds) override {
    log.push_back("skip " + std::to_string(seconds));
    // True while the target lies before the end: 3 + 5 = 8 is within the 12 seconds, 9 + 5 = 14 is
    // not. `position` does not move, so a test sets it before each skip that matters.
    return position + seconds < length;
  }
  bool Record(const std::string& path) override {
    log.push_back("record");
    recordPath = path;
    return true;
  }
  void StopRecording() override {
    log.push_back("stop recording");
    // The file appears when the recording stops, not when it starts. With `recordSamples` at 0
    // there is no file at all, which stands for a recording that caught nothing.
    if (recordSamples > 0) WriteWav(recordPath, Pcm16(8000, std::vector<std::int16_t>(recordSamples, 1234)));
  }
  void Wait(platform::Duration span) override {
    waits.push_back(span);
    log.push_back("wait");
  }
  void CancelWait() override { log.push_back("cancel wait"); }
  void HangUp() override { log.push_back("hang up"); }

  // Needs at least one Say before it, since back() on an empty vector is undefined.
  const Words& LastSaid() const { return said.back(); }

  std::vector<Words> said;
  std::vector<std::string> played;
  std::vector<platform::Duration> waits;
  std::vector<std::string> log;
  std::string recordPath;
  std::size_t recordSamples = 0;
  int position = 0, length = 12;
};

// Gives each test a mailbox in a folder named after the test. No message is in it and no greeting
// has been recorded.
class OwnerMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("corvane-owner-menu-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what a run that broke off may have left, before Create makes the folder anew.
    fs::remove_all(dir_);
    std::string why;
    ASSERT_TRUE(box_.Create(&why)) << why;
    setup_.pin = "4321";
    setup_.ownGreetingPath = box_.PathOf(".greeting.wav");
    setup_.standardGreetingPath = (dir_ / "standard.wav").string();
    setup_.recordPath = (dir_ / "new-greeting.wav").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A message in the mailbox, `state` as given.
  std::string AddMessage(const std::string& file, const std::string& number, const std::string& start,
                         MessageState state = MessageState::kNew) {
    // The audio goes to the part path first, and Add then enters the message. 8000 samples at 8000
    // Hz make the 1.0 second given there.
    EXPECT_EQ(WriteWav(box_.PartPathOf(file), Pcm16(8000, std::vector<std::int16_t>(8000, 500))), 0);
    std::string why;
    EXPECT_TRUE(box_.Add({file, number, "", start, 1.0, "hangup"}, &why)) << why;
    // Add enters a message as new, so any other state takes a second step.
    if (state != MessageState::kNew) {
      EXPECT_TRUE(box_.SetState(file, state, &why)) << why;
    }
    return file;
  }

  void Keys(OwnerMenu& menu, const std::string& keys) {
    // No prompt ends between two keys, so every key after the first may come while something is
    // still being said.
    for (char k : keys) menu.OnDigit(k);
  }
  // Past the PIN: the counts and the main menu have been said.
  void SignIn(OwnerMenu& menu) {
    menu.Begin();
    Keys(menu, "4321#");
    ASSERT_TRUE(menu.SignedIn());
    // Ends the prompt with the counts and the options; from here the menu waits for a key.
    menu.OnPlayDone();
  }

  fs::path dir_;
  // Built before SetUp has given `dir_` its value, so the path is put together a second time. The
  // two must stay the same, or the tests would clear one folder and use another.
  Mailbox box_{(fs::temp_directory_path() /
                ("corvane-owner-menu-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())))
                   .string()};
  OwnerMenuSetup setup_;
  FakeLine line_;
};

TEST_F(OwnerMenuTest, ThreeWrongPinsEndTheCallAfterPausesThatGrow) {
  OwnerMenu menu(line_, box_, setup_);
  menu.Begin();
  const Words ask = line_.LastSaid();
  Keys(menu, "1234#");  // the digits cut the question short
  // Entry 0 is the question, so the stop comes with the first digit and not with the #.
  EXPECT_EQ(line_.log[1], "stop");
  EXPECT_EQ(line_.LastSaid(), Words{"That PIN is not right."});
  // The pause starts when the prompt has ended, and OnTimer then brings the question back.
  menu.OnPlayDone();
  Keys(menu, "4321#");  // ignored: the pause runs
  EXPECT_FALSE(menu.SignedIn());
  menu.OnTimer();
  EXPECT_EQ(line_.LastSaid(), ask);
  // The right PIN with one digit more is a wrong one: the whole entry is compared, not its
  // beginning.
  Keys(menu, "43210#");
  menu.OnPlayDone();
  menu.OnTimer();
  // A # with no digits counts as a try, here the third.
  Keys(menu, "#");
  // Two pauses for three tries: the last failure goes straight to the goodbye.
  EXPECT_EQ(line_.waits, (std::vector<platform::Duration>{1s, 2s}));
  EXPECT_EQ(line_.LastSaid(), (Words{"That PIN is not right.", "Goodbye."}));
  // The call stays up until the goodbye has been heard; the hang-up follows OnPlayDone.
  EXPECT_EQ(line_.log.back(), "say");
  menu.OnPlayDone();
  EXPECT_EQ(line_.log.back(), "hang up");
  EXPECT_TRUE(menu.Over());
  EXPECT_FALSE(menu.SignedIn());
}

TEST_F(OwnerMenuTest, TheCountsOfNewAndSavedMessagesAreSaid) {
  const struct {
    int fresh, saved;
    Words counts;
  } cases[] = {
      {0, 0, {"You have", "no", "new messages", "and", "no", "saved messages"}},
      {1, 2, {"You have", "one", "new message", "and", "two", "saved messages"}},
      {2, 1, {"You have", "two", "new messages", "and", "one", "saved message"}},
  };
  for (const auto& c : cases) {
    // Messages of the case before would be counted too, so the mailbox starts empty each time.
    fs::remove_all(dir_);
    std::string why;
    ASSERT_TRUE(box_.Create(&why));
    for (int i = 0; i < c.fresh + c.saved; ++i)
      AddMessage("m" + std::to_string(i) + ".wav", "5550101", "2026-12-23T17:05:12Z",
                 i < c.fresh ? MessageState::kNew : MessageState::kSaved);
    OwnerMenu menu(line_, box_, setup_);
    menu.Begin();
    Keys(menu, "4321#");
    Words expected = c.counts;
    // The counts and the options are one Say, so a single key cuts both short.
    expected.push_back(kMainOptions);
    EXPECT_EQ(line_.LastSaid(), expected) << c.fresh << " new, " << c.saved << " saved";
  }
}

TEST_F(OwnerMenuTest, NewMessagesComeFirstEachWithItsEnvelope) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // The saved message is both older and added first, so only its state can put it second.
  AddMessage("old-saved.wav", "5550101", "2026-12-23T09:00:00Z", MessageState::kSaved);
  // A caller's number without digits is spoken as an unknown caller.
  AddMessage("blocked.wav", "BLOCKED CALL", "2026-12-23T17:05:12Z");
  OwnerMenu menu(line_, box_, setup_);
  menu.Begin();
  Keys(menu, "4321#1");  // type-ahead: 1 cuts the counts short
  EXPECT_EQ(line_.log[line_.log.size() - 2], "stop");
  EXPECT_EQ(line_.LastSaid(), (Words{"new message", "received", "December", "twenty", "three", "at", "five", "oh",
                                     "five", "p m", "from", "an unknown caller"}));
  menu.OnPlayDone();
  EXPECT_EQ(line_.played.back(), box_.PathOf("blocked.wav"));
  Keys(menu, "8");  // the caller's number
  EXPECT_EQ(line_.LastSaid()[0], "The caller's number is");
  EXPECT_EQ(line_.LastSaid()[1], "an unknown caller");
  Keys(menu, "6");
  // On the full hour no minutes are said, where 17:05 above gave "five", "oh", "five". The number
  // is read digit by digit.
  EXPECT_EQ(line_.LastSaid(), (Words{"saved message", "received", "December", "twenty", "three", "at", "nine", "a m",
                                     "from", "five", "five", "five", "zero", "one", "zero", "one"}));
  Keys(menu, "6");
  EXPECT_EQ(line_.LastSaid()[0], "No more messages.");
  // Running out of messages led back to the main menu, so 1 starts the list again and 4 then finds
  // nothing before its first message.
  Keys(menu, "14");
  EXPECT_EQ(line_.LastSaid()[0], "This is the first message.");
}

TEST_F(OwnerMenuTest, SkipsMoveTheRunningMessageAndOnePastItsEndEndsIt) {
  AddMessage("a.wav", "5550101", "2026-12-23T17:05:12Z");
  OwnerMenu menu(line_, box_, setup_);
  SignIn(menu);
  Keys(menu, "1");
  menu.OnPlayDone();  // the envelope; the message plays
  line_.position = 3;
  Keys(menu, "31");
  EXPECT_EQ(line_.log[line_.log.size() - 2], "skip 5");
  EXPECT_EQ(line_.log.back(), "skip -5");
  const std::size_t saysBefore = line_.said.size();
  line_.position = 9;
  // The line answers false, and the menu goes on as if the message had played out, with the
  // options for what to do next.
  Keys(menu, "3");  // 9 + 5 is past the end
  ASSERT_EQ(line_.said.size(), saysBefore + 1);
  // rfind from position 0 tests for a prefix, which leaves the rest of the phrase free to change.
  EXPECT_EQ(line_.LastSaid()[0].rfind("To hear it again, press 2.", 0), 0u) << line_.LastSaid()[0];
}

TEST_F(OwnerMenuTest, DeleteAndSaveChangeTheMailboxAndTheDeletedOneGoesWhenTheSessionEnds) {
  AddMessage("a.wav", "5550101", "2026-12-23T17:05:12Z");
  AddMessage("b.wav", "5550102", "2026-12-23T17:06:12Z");
  OwnerMenu menu(line_, box_, setup_);
  SignIn(menu);
  Keys(menu, "1");
  menu.OnPlayDone();
  // 7 only marks the message and moves on. The file is kept until the session ends, as the next
  // lines check.
  Keys(menu, "7");  // delete a, on to b
  EXPECT_EQ(line_.LastSaid()[0], "Message deleted.");
  EXPECT_EQ(line_.LastSaid()[1], "new message");
  EXPECT_TRUE(fs::exists(box_.PathOf("a.wav")));  // until the session ends
  // The first call ends the prompt with b's envelope, the second ends b itself.
  menu.OnPlayDone();
  menu.OnPlayDone();  // b played to its end
  Keys(menu, "9");
  EXPECT_EQ(line_.LastSaid()[0], "Message saved.");
  EXPECT_EQ(line_.LastSaid()[1], "No more messages.");
  // After the last message the main menu is back, so one star is enough to leave.
  Keys(menu, "*");
  menu.OnPlayDone();
  EXPECT_EQ(line_.log.back(), "hang up");
  EXPECT_FALSE(fs::exists(box_.PathOf("a.wav")));
  std::string why;
  const auto entries = box_.Read(&why);
  ASSERT_TRUE(entries) << why;
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].file, "b.wav");
  EXPECT_EQ((*entries)[0].state, "saved");
}

// A store whose messages are fetched, as from a database: each a copy made
// for the one who plays it, gone once it is no longer needed.
class FetchingStore final : public MessageStore {
 public:
  // Opened on the same folder as the test's mailbox, so messages added there are listed here.
  explicit FetchingStore(const Mailbox& box) : folder_(box.dir()) {}
  mutable int fetches = 0;
  mutable std::vector<MessageEntry> changed;

  std::string Where() const override { return "a fetching store"; }
  const Mailbox& folder() const override { return folder_.folder(); }
  std::vector<std::string> Recover() override { return {}; }
  std::vector<std::string> Kept(MessageEntry&) override { return {}; }
  std::vector<std::string> SendWaiting() override { return {}; }
  std::optional<std::vector<MessageEntry>> List(std::string* why) const override { return folder_.List(why); }
  std::optional<std::vector<MessageEntry>> OwnMessages(std::string* why) const override { return folder_.List(why); }
  std::optional<StoredAudio> Fetch(const MessageEntry& entry, std::string*) const override {
    // The running number gives every copy a name of its own; copy_file would fail on one that
    // exists.
    const std::string copy = folder().dir() + "/fetched-" + std::to_string(++fetches) + ".wav";
    fs::copy_file(folder().PathOf(entry.file), copy);
    // With true the StoredAudio owns the copy, and the file goes when the menu lets go of it.
    return StoredAudio(copy, true);
  }
  bool SetState(const MessageEntry& entry, MessageState state, std::string* why,
                const std::string& session) const override {
    changed.push_back(entry);
    return folder_.SetState(entry, state, why, session);
  }
  std::vector<std::string> RemoveDeleted(const std::string& session) const override {
    return folder_.RemoveDeleted(session);
  }

 private:
  FolderStore folder_;
};

TEST_F(OwnerMenuTest, OnAStoreEachMessagePlaysFromItsFetchedCopyAndChangesGoToTheStore) {
  AddMessage("a.wav", "5550101", "2026-12-23T17:05:12Z");
  AddMessage("b.wav", "5550102", "2026-12-23T17:06:12Z");
  FetchingStore store(box_);
  {
    // The menu has a scope of its own because its last copy is to be gone once the menu is
    // destroyed, which is checked after the brace.
    OwnerMenu menu(line_, store, setup_);
    SignIn(menu);
    Keys(menu, "1");
    menu.OnPlayDone();  // the envelope; a plays
    ASSERT_EQ(store.fetches, 1);
    const std::string first = line_.played.back();
    EXPECT_EQ(fs::path(first).filename(), "fetched-1.wav");
    EXPECT_TRUE(fs::exists(first)) << "the copy goes while it plays";
    Keys(menu, "7");  // delete a, on to b
    menu.OnPlayDone();
    ASSERT_EQ(store.fetches, 2);
    EXPECT_FALSE(fs::exists(first)) << "the copy of a message no longer playing stays";
    EXPECT_TRUE(fs::exists(line_.played.back()));
    ASSERT_EQ(store.changed.size(), 1u);
    EXPECT_EQ(store.changed[0].file, "a.wav");
    // From within the messages it takes two stars: the first leads to the main menu, the second
    // leaves.
    Keys(menu, "**");  // the main menu, and leave
    menu.OnPlayDone();
    EXPECT_EQ(line_.log.back(), "hang up");
  }
  EXPECT_FALSE(fs::exists(box_.PathOf("a.wav"))) << "the store did not remove the deleted one at the end";
  EXPECT_FALSE(fs::exists(box_.PathOf("fetched-2.wav"))) << "the last copy outlived the menu";
}

TEST_F(OwnerMenuTest, AMenuLeftWithoutAKeyRepeatsOnceThenSaysGoodbye) {
  OwnerMenu menu(line_, box_, setup_);
  SignIn(menu);
  const std::size_t says = line_.said.size();
  menu.OnTimer();
  EXPECT_EQ(line_.LastSaid(), Words{kMainOptions});
  menu.OnPlayDone();
  // 0 is no choice in this menu, yet it counts as a sign of life. Without it the next timeout
  // would be the second in a row and bring the goodbye.
  Keys(menu, "0");  // a key starts the count again
  menu.OnPlayDone();
  menu.OnTimer();
  menu.OnPlayDone();
  EXPECT_EQ(line_.log.back(), "wait");
  menu.OnTimer();
  EXPECT_EQ(line_.LastSaid(), Words{"Goodbye."});
  // The four are the repeat, the answer to 0, the repeat after it and the goodbye.
  EXPECT_EQ(line_.said.size(), says + 4);
  menu.OnPlayDone();
  EXPECT_EQ(line_.log.back(), "hang up");
  EXPECT_EQ(line_.waits.back(), setup_.wait);
}

TEST_F(OwnerMenuTest, ANewGreetingIsRecordedHeardAndKeptOrDiscarded) {
  OwnerMenu menu(line_, box_, setup_);
  SignIn(menu);
  line_.recordSamples = 8000;
  Keys(menu, "31");
  EXPECT_EQ(line_.LastSaid().back(), kBeepWord);
  // Recording begins once the prompt and its tone are over, and the wait that starts with it sets
  // the upper limit.
  menu.OnPlayDone();
  EXPECT_EQ(line_.log.back(), "wait");  // the longest greeting
  EXPECT_EQ(line_.waits.back(), setup_.longestGreeting);
  Keys(menu, "5#");  // only # ends the recording
  EXPECT_EQ(line_.log[line_.log.size() - 2], "stop recording");
  EXPECT_EQ(line_.LastSaid(), Words{"Your new greeting is:"});
  menu.OnPlayDone();
  EXPECT_EQ(line_.played.back(), setup_.recordPath);
  // The playback has ended and the menu asks what to do with it: here 1 keeps and 3 discards.
  menu.OnPlayDone();
  Keys(menu, "1");
  EXPECT_EQ(line_.LastSaid()[0], "Your greeting is kept.");
  const auto kept = ReadWav(setup_.ownGreetingPath);
  ASSERT_TRUE(kept);
  EXPECT_EQ(Samples16(*kept), std::vector<std::int16_t>(8000, 1234));

  // Again, discarded: the kept one stays; then back to the standard one.
  line_.recordSamples = 4000;
  // Keeping led back to the greeting menu, where 1 records again.
  Keys(menu, "1");
  menu.OnPlayDone();
  Keys(menu, "#");
  Keys(menu, "3");  // cuts "your new greeting is" and discards
  EXPECT_EQ(line_.LastSaid()[0], "The new greeting is discarded.");
  // 8000 samples are the first recording; the discarded one had 4000.
  EXPECT_EQ(Samples16(*ReadWav(setup_.ownGreetingPath)).size(), 8000u);
  // The same key as before means something else now: in the greeting menu 3 removes the owner's
  // greeting, which leaves the standard one in use.
  Keys(menu, "3");
  EXPECT_EQ(line_.LastSaid()[0], "The standard greeting is back.");
  EXPECT_FALSE(fs::exists(setup_.ownGreetingPath));

  // Nothing recorded: nothing to keep.
  line_.recordSamples = 0;
  Keys(menu, "1");
  menu.OnPlayDone();
  Keys(menu, "#");
  // With no file to play, the menu skips the playback and the question about keeping it.
  EXPECT_EQ(line_.LastSaid()[0], "Nothing was recorded.");
}

TEST_F(OwnerMenuTest, HangingUpWhileRecordingLeavesNoGreetingBehind) {
  OwnerMenu menu(line_, box_, setup_);
  SignIn(menu);
  // If the menu stops the recording as it ends, the fake line writes a file at `recordPath`, and
  // the check below then shows that it was removed.
  line_.recordSamples = 8000;
  Keys(menu, "31");
  menu.OnPlayDone();
  menu.OnHangUp();
  EXPECT_TRUE(menu.Over());
  EXPECT_FALSE(fs::exists(setup_.recordPath));
  EXPECT_FALSE(fs::exists(setup_.ownGreetingPath));
  menu.OnTimer();  // late events do nothing
  menu.OnPlayDone();
  EXPECT_NE(line_.log.back(), "say");
}

}  // namespace
}  // namespace corvane::tools::am

namespace corvane::tools::am {
namespace {

namespace fs = std::filesystem;

// Digits alone are compared, and one number must be the whole ending of the other. "+1 555 0199"
// ends in 5550199 and matches; 15550199 and 25550199 share seven digits but neither contains the
// other. Either side may be the longer. Three digits are too few to match, and an empty number on
// either side matches nothing.
TEST(OwnerAccess, TheOwnersNumberWithOrWithoutItsCodes) {
  const struct {
    const char* number;
    const char* owner;
    bool is;
  } cases[] = {
      {"5550199", "555-0199", true},       {"+1 555 0199", "5550199", true},   {"0049 30 5550199", "+49 30 555 0199", true},
      {"5550199", "+1 425 555 0199", true}, {"199", "5550199", false},        {"15550199", "25550199", false},
      {"", "5550199", false},               {"BLOCKED CALL", "5550199", false}, {"5550199", "", false},
      {"0199", "199", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsOwnerNumber(c.number, c.owner), c.is) << c.number << " / " << c.owner;
}

TEST(OwnerAccess, ThePinComesFromAFileOrTheEnvironmentAndTakesDigitsOnly) {
  const std::string file = (fs::temp_directory_path() / "corvane-owner-pin-test").string();
  std::string pin, why;
  ::setenv("CORVANE_OWNER_PIN", "2468", 1);
  // Only the first line is read, and the carriage return of a file from Windows is dropped.
  std::ofstream(file) << "1357\r\nsecond line\n";
  ASSERT_TRUE(ReadOwnerPin(file, pin, &why)) << why;
  EXPECT_EQ(pin, "1357");  // the file wins
  ASSERT_TRUE(ReadOwnerPin("", pin, &why)) << why;
  EXPECT_EQ(pin, "2468");
  ::unsetenv("CORVANE_OWNER_PIN");
  // Neither source gives a PIN, which is a success with an empty PIN and not an error.
  ASSERT_TRUE(ReadOwnerPin("", pin, &why));
  EXPECT_EQ(pin, "");  // no owner access
  std::ofstream(file) << "12a4\n";
  EXPECT_FALSE(ReadOwnerPin(file, pin, &why));
  EXPECT_EQ(pin, "");
  EXPECT_EQ(why.find("12a4"), std::string::npos) << "the reason shows the PIN";
  // A file that was named but is missing is an error, unlike no file named at all.
  EXPECT_FALSE(ReadOwnerPin(file + "-missing", pin, &why));
  fs::remove(file);
}

}  // namespace
}  // namespace corvane::tools::am

// The owner's menu in calls on the simulated line, on the virtual clock:
// the far end presses keys and what it hears is matched, by correlation,
// with the cached prompts and the messages, to tell which counts were
// announced and which stretch of which message was played.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sim_audio.h"
#include "corvane/platform/sim_telephony.h"
#include "corvane/platform/tapi.h"
#include "corvane/testing/faults.h"
#include "corvane/testing/reset.h"
#include "tools/answering_machine/heard_check.h"
#include "tools/answering_machine/machine.h"
#include "tools/answering_machine/owner_menu.h"
#include "tools/answering_machine/prompt_cache.h"
#include "tools/answering_machine/prompts.h"
#include "tools/answering_machine/spoken_words.h"
#include "tools/wav_file.h"

namespace corvane::tools::am {
namespace {

namespace fs = std::filesystem;
namespace pf = corvane::platform;
namespace sim = corvane::platform::sim;
using namespace std::chrono_literals;

constexpr long kRate = 8000;
const std::string kMainOptions =
    "To listen to your messages, press 1. For your greeting, press 3. To leave, press star.";
const std::string kGreetingOptions =
    "To record a new greeting, press 1. To hear your greeting, press 2. To go back to the standard greeting, "
    "press 3. For the main menu, press star.";

// Noise no other stretch of which looks alike: each place in it is found
// again by correlation.
Samples Noise(unsigned seed, double seconds) {
  Samples s(static_cast<std::size_t>(seconds * kRate));
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& v : s) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<std::int16_t>(static_cast<int>(x >> 16) % 16001 - 8000);
  }
  return s;
}

// Where in `message` the stretch of `hay` at `at` comes from.
Match Locate(const Samples& hay, long at, const Samples& message, long length = 2000) {
  const Samples window(hay.begin() + at, hay.begin() + at + length);
  return Find(message, window, 0, static_cast<long>(message.size()) - length);
}

class OwnerOnTheLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    pf::ResetPlatform();
    root_ = Root();
    fs::remove_all(root_);
    fs::create_directories(root_ / "work");
    std::string why;
    ASSERT_TRUE(box_.Create(&why)) << why;
    Words all = OwnerMenu::Phrases();
    const Words more = NumberAndTimeVocabulary();
    all.insert(all.end(), more.begin(), more.end());
    ASSERT_TRUE(cache_.Prepare(all, &why)) << why;

    standardGreeting_ = Noise(7, 1.5);
    const std::string greeting = (root_ / "standard-greeting.wav").string();
    ASSERT_EQ(WriteWav(greeting, Pcm16(kRate, standardGreeting_)), 0);
    const auto prompts = MakePrompts((root_ / "work").string(), greeting, &why);
    ASSERT_TRUE(prompts) << why;
    beep_ = Samples16(*ReadWav(prompts->beepPath));

    MachineSetup setup;
    setup.rings = 1;
    setup.calls = 100;
    setup.maxSeconds = 30;
    setup.silenceSeconds = 10;
    setup.greetingPath = prompts->greetingPath;
    setup.beepPath = prompts->beepPath;
    setup.recordFormat = sim::LineAudioFormat();
    setup.ownerNumber = "555-0199";
    setup.ownerPin = "4321";
    setup.prompts = &cache_;
    setup.workDir = (root_ / "work").string();
    machine_ = std::make_unique<Machine>(setup, box_);
    ASSERT_TRUE(machine_->Start());
    sim::SetFarEndAudioSource(0, sim::SimAudioSource::Silence());
  }
  void TearDown() override {
    if (machine_) machine_->Stop();
    machine_.reset();
    pf::ResetPlatform();
    fs::remove_all(root_);
  }

  void AddMessage(const std::string& file, const Samples& audio, const std::string& number, const std::string& start) {
    ASSERT_EQ(WriteWav(box_.PartPathOf(file), Pcm16(kRate, audio)), 0);
    std::string why;
    ASSERT_TRUE(box_.Add({file, number, "", start, static_cast<double>(audio.size()) / kRate, "hangup"}, &why)) << why;
  }

  void Call(const std::string& number) {
    far_.OfferCall(pf::Clock::Now(), {pf::LINECALLPARTYID_ADDRESS, number, ""});
    far_.Ring(pf::Clock::Now() + 100ms);
    ASSERT_TRUE(pf::RunUntil([&] { return far_.CallState() == pf::LINECALLSTATE_CONNECTED; }, 5s));
  }
  void HangUp() {
    far_.HangUp(pf::Clock::Now());
    ASSERT_TRUE(pf::RunUntil([&] { return machine_->Finished() == calls_ + 1; }, 5s));
    ++calls_;
  }
  // Presses a key now and gives the line a moment; returns where in what the
  // far end heard the key was pressed.
  long Press(char key) {
    const long at = Heard();
    far_.PressDigit(pf::Clock::Now(), key);
    pf::RunFor(20ms);
    return at;
  }
  void Keys(const std::string& keys) {
    for (char k : keys) {
      Press(k);
      pf::RunFor(80ms);
    }
  }
  long Heard() const { return static_cast<long>(sim::FarEndReceivedBytes(0) / 2); }
  Samples HeardAudio() const {
    const std::vector<std::uint8_t> bytes = sim::FarEndReceivedAudio(0);
    Samples s(bytes.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i)
      s[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return s;
  }
  Samples Announcement(const Words& words) { return cache_.Compose(words, kBeepWord, beep_, nullptr); }
  static pf::Duration Length(const Samples& s) { return std::chrono::microseconds(s.size() * 1000000 / kRate); }

  // Named by the process too, so that two checkouts' runs at once do not
  // share it.
  static fs::path Root() {
    return fs::temp_directory_path() / ("corvane-owner-line-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  fs::path root_;
  Mailbox box_{(Root() / "mailbox").string()};
  PromptCache cache_{CORVANE_TEST_PROMPT_CACHE, Voice{"en", 175, 50}};
  Samples standardGreeting_, beep_;
  std::unique_ptr<Machine> machine_;
  sim::FarEnd far_{0};
  int calls_ = 0;
};

TEST_F(OwnerOnTheLine, AWrongPinThreeTimesEndsTheCall) {
  AddMessage("a.wav", Noise(1, 2), "5550101", "2026-12-23T17:05:12Z");
  ::testing::internal::CaptureStdout();
  Call("5550123");  // not the owner's number: * during the greeting
  pf::RunFor(500ms);
  Press('*');
  pf::RunFor(500ms);
  for (int i = 0; i < 3 && far_.CallState() == pf::LINECALLSTATE_CONNECTED; ++i) {
    Keys("1234#");
    pf::RunFor(6s);
  }
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(far_.CallState(), pf::LINECALLSTATE_CONNECTED);
  ASSERT_TRUE(pf::RunUntil([&] { return machine_->Finished() == 1; }, 5s));
  ASSERT_EQ(machine_->Calls().size(), 1u);
  EXPECT_TRUE(machine_->Calls()[0].owner);
  EXPECT_FALSE(machine_->Calls()[0].message);
  EXPECT_EQ(log.find("1234"), std::string::npos) << "a PIN try is in the log";
  EXPECT_NE(log.find("That PIN is not right. Goodbye."), std::string::npos) << log;
  // The message is untouched.
  std::string why;
  const auto entries = box_.Read(&why);
  ASSERT_TRUE(entries) << why;
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].state, "new");
}

TEST_F(OwnerOnTheLine, ListenSkipDeleteSaveAndFindTheCountsRightNextTime) {
  const Samples a = Noise(1, 12), b = Noise(2, 12);
  AddMessage("a.wav", a, "5550101", "2026-12-23T17:05:12Z");
  AddMessage("b.wav", b, "", "2026-12-23T17:06:00Z");
  Call("+1 555 0199");  // the owner's number, as the line gives it
  pf::RunFor(1s);
  Keys("4321");
  long at = Press('#');
  const Words counts{"You have", "two", "new messages", "and", "no", "saved messages", kMainOptions};
  pf::RunFor(Length(Announcement(counts)) + 500ms);
  Samples heard = HeardAudio();
  EXPECT_GT(Announced(cache_, heard, at, counts), 0.95);
  EXPECT_LT(Announced(cache_, heard, at, {"You have", "one", "new message"}), 0.8);

  // The first message after its envelope; 6.5 s into it, back 5 s.
  at = Press('1');
  const Words envelopeA = {"new message", "received", "December", "twenty", "three", "at", "five", "oh", "five", "p m",
                           "from", "five", "five", "five", "zero", "one", "zero", "one"};
  pf::RunFor(Length(Announcement(envelopeA)) + 6500ms);
  heard = HeardAudio();
  const Match startA = Find(heard, a, at, Heard(), 0, 1000);
  ASSERT_GT(startA.correlation, 0.95);
  EXPECT_NEAR(static_cast<double>(startA.at - at) / kRate, Length(Announcement(envelopeA)).count() / 1e6, 0.3);

  const struct {
    char key;
    int jump;
  } skips[] = {{'1', -5}, {'3', +5}};
  for (const auto& s : skips) {
    heard = HeardAudio();
    const Match before = Locate(heard, Heard() - 2000, a);
    ASSERT_GT(before.correlation, 0.95);
    const double position = static_cast<double>(before.at + 2000) / kRate;  // where the press falls
    at = Press(s.key);
    pf::RunFor(2s);
    heard = HeardAudio();
    const Match after = Locate(heard, at + kRate, a);  // a second later
    EXPECT_GT(after.correlation, 0.95) << s.key;
    // Without the key it would be a second on; the device's count in whole
    // seconds and the buffers queued before the seek make up the slack.
    const double was = static_cast<double>(after.at) / kRate;
    EXPECT_NEAR(was, std::max(0.0, position + s.jump) + 0.5, 1.5) << s.key << " at " << position << " s";
    EXPECT_LT(Locate(heard, at + kRate, b).correlation, 0.5);  // not the other message
  }

  // Delete it: on to the second, which plays after its envelope; save that.
  at = Press('7');
  const Words envelopeB = {"Message deleted.", "new message", "received", "December", "twenty", "three", "at", "five",
                           "oh", "six", "p m", "from", "an unknown caller"};
  pf::RunFor(Length(Announcement(envelopeB)) + 3s);
  heard = HeardAudio();
  EXPECT_GT(Announced(cache_, heard, at, envelopeB), 0.95);
  const Match startB = Find(heard, b, at, Heard(), 0, 1000);
  EXPECT_GT(startB.correlation, 0.95);
  EXPECT_GT(Locate(heard, Heard() - 2000, b).correlation, 0.95);
  EXPECT_LT(Locate(heard, Heard() - 2000, a).correlation, 0.5);
  Press('9');
  pf::RunFor(1s);
  HangUp();

  std::string why;
  auto entries = box_.Read(&why);
  ASSERT_TRUE(entries) << why;
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].file, "b.wav");
  EXPECT_EQ((*entries)[0].state, "saved");
  EXPECT_FALSE(fs::exists(box_.PathOf("a.wav")));  // gone with the session's end

  Call("5550199");
  pf::RunFor(1s);
  Keys("4321");
  at = Press('#');
  const Words now{"You have", "no", "new messages", "and", "one", "saved message", kMainOptions};
  pf::RunFor(Length(Announcement(now)) + 500ms);
  heard = HeardAudio();
  EXPECT_GT(Announced(cache_, heard, at, now), 0.95);
  EXPECT_LT(Announced(cache_, heard, at, counts), 0.8);
  HangUp();
}

TEST_F(OwnerOnTheLine, AGreetingRecordedByPhoneIsWhatTheNextCallerHears) {
  const Samples voice = Noise(3, 30);
  const std::string voicePath = (root_ / "owner-voice.wav").string();
  ASSERT_EQ(WriteWav(voicePath, Pcm16(kRate, voice)), 0);
  sim::SetFarEndAudioSource(0, sim::SimAudioSource::WavFile(voicePath, true));
  Call("5550199");
  pf::RunFor(1s);
  Keys("4321#");
  pf::RunFor(300ms);  // the counts have begun
  long at = Press('3');
  pf::RunFor(1s);
  // Type-ahead: the key cut the counts short, the greeting menu follows at once.
  Samples heard = HeardAudio();
  const Match menu = Find(heard, Announcement({kGreetingOptions}), at - 400, at + 2 * kRate, 0, 4000);
  EXPECT_GT(menu.correlation, 0.95);
  EXPECT_LT(menu.at - at, kRate / 2);

  at = Press('1');
  pf::RunFor(Length(Announcement({"Record your greeting after the tone. Press hash when you are done.", kBeepWord})) +
             3s);
  Press('#');
  pf::RunFor(1s);
  Press('1');  // keep it, cutting its playback short
  pf::RunFor(1s);
  const auto kept = ReadWav(OwnGreetingPath(box_));
  ASSERT_TRUE(kept);
  const Samples greeting = Samples16(*kept);
  EXPECT_NEAR(static_cast<double>(greeting.size()) / kRate, 3.0, 0.5);
  // It holds what the owner said.
  const Samples middle(greeting.begin() + kRate, greeting.begin() + kRate + 2000);
  EXPECT_GT(Find(voice, middle, 0, static_cast<long>(voice.size()) - 2000).correlation, 0.95);
  HangUp();
  EXPECT_FALSE(machine_->Calls().back().message);

  sim::SetFarEndAudioSource(0, sim::SimAudioSource::Silence());
  at = Heard();
  Call("5550123");
  pf::RunFor(1500ms);
  heard = HeardAudio();
  const Match heardGreeting = Find(heard, greeting, at, at + kRate, kRate / 2, 4000);
  EXPECT_GT(heardGreeting.correlation, 0.95);
  EXPECT_LT(Find(heard, standardGreeting_, at, at + kRate, 0, 4000).correlation, 0.5);
  HangUp();
}

// No prompt can play (the line's output does not open): the keys still
// lead through the menu, and a menu left alone still ends the call.
TEST_F(OwnerOnTheLine, PromptsThatCannotPlayStillLeadThroughTheMenuAndEndTheCall) {
  AddMessage("a.wav", Noise(1, 2), "5550101", "2026-12-23T17:05:12Z");
  pf::faults::FailAlways("waveOutOpen", pf::MMSYSERR_ALLOCATED);
  Call("5550199");
  Keys("4321#");
  Keys("1");  // its envelope and the message do not play either
  Keys("7");
  pf::RunFor(40s);  // no key: the menu repeats once, then says goodbye unheard and hangs up
  EXPECT_EQ(machine_->Finished(), 1);
  EXPECT_NE(far_.CallState(), pf::LINECALLSTATE_CONNECTED);
  pf::faults::Reset();
  EXPECT_FALSE(fs::exists(box_.PathOf("a.wav")));
  std::string why;
  const auto entries = box_.Read(&why);
  ASSERT_TRUE(entries) << why;
  EXPECT_TRUE(entries->empty());
}

}  // namespace
}  // namespace corvane::tools::am

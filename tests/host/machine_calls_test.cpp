// The answering machine's calls one after another on one line of the
// simulated line, on the virtual clock: the next call may be offered while
// the last is still being hung up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sim_audio.h"
#include "corvane/platform/sim_telephony.h"
#include "corvane/platform/tapi.h"
#include "corvane/testing/reset.h"
#include "tools/answering_machine/machine.h"
#include "tools/answering_machine/prompts.h"
#include "tools/wav_file.h"

namespace corvane::tools::am {
namespace {

namespace fs = std::filesystem;
namespace pf = corvane::platform;
namespace sim = corvane::platform::sim;
using namespace std::chrono_literals;

class MachineCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    pf::ResetPlatform();
    fs::remove_all(root_);
    fs::create_directories(root_ / "work");
    std::string why;
    ASSERT_TRUE(box_.Create(&why)) << why;
    const std::string greeting = (root_ / "greeting.wav").string();
    ASSERT_EQ(WriteWav(greeting, Pcm16(8000, std::vector<std::int16_t>(4000, 1000))), 0);
    const auto prompts = MakePrompts((root_ / "work").string(), greeting, &why);
    ASSERT_TRUE(prompts) << why;
    MachineSetup setup;
    setup.rings = 1;
    setup.calls = 2;
    setup.maxSeconds = 30;
    setup.silenceSeconds = 10;
    setup.greetingPath = prompts->greetingPath;
    setup.beepPath = prompts->beepPath;
    setup.recordFormat = sim::LineAudioFormat();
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

  sim::FarCallId Offer(pf::TimePoint at, const std::string& number) {
    const sim::FarCallId id = far_.OfferCall(at, {pf::LINECALLPARTYID_ADDRESS, number, ""});
    far_.Ring(at + 5ms, id);
    return id;
  }

  fs::path root_ = fs::temp_directory_path() / ("corvane-machine-calls-" + std::to_string(::getpid()));
  Mailbox box_{(root_ / "mailbox").string()};
  std::unique_ptr<Machine> machine_;
  sim::FarEnd far_{0};
};

TEST_F(MachineCalls, ACallOfferedWhileTheLastIsHungUpGetsItsOwnMessage) {
  const sim::FarCallId first = Offer(pf::Clock::Now(), "5550101");
  ASSERT_TRUE(pf::RunUntil([&] { return far_.CallState(first) == pf::LINECALLSTATE_CONNECTED; }, 5s));
  pf::RunFor(3s);  // greeting, beep and two seconds of message
  // The caller hangs up; the next call comes in before the machine's hang-up
  // of the first is through (the line takes a request some 20 ms).
  const pf::TimePoint bye = pf::Clock::Now();
  far_.HangUp(bye, first);
  const sim::FarCallId second = Offer(bye + 2ms, "5550102");
  // The first call's end comes while the second is being answered, and is
  // not taken for the second's.
  ASSERT_TRUE(pf::RunUntil([&] { return machine_->Finished() == 1; }, 5s));
  EXPECT_NE(far_.CallState(second), pf::LINECALLSTATE_IDLE);
  EXPECT_TRUE(machine_->Busy()) << "the second call is under way";
  ASSERT_TRUE(pf::RunUntil([&] { return far_.CallState(second) == pf::LINECALLSTATE_CONNECTED; }, 5s));
  pf::RunFor(3s);
  far_.HangUp(pf::Clock::Now(), second);
  ASSERT_TRUE(pf::RunUntil([&] { return machine_->Done(); }, 5s));
  EXPECT_FALSE(machine_->Busy());

  ASSERT_EQ(machine_->Calls().size(), 2u);
  for (const CallRecord& c : machine_->Calls()) {
    SCOPED_TRACE(c.number);
    EXPECT_TRUE(c.answered);
    ASSERT_TRUE(c.message) << "no message kept";
    EXPECT_EQ(c.message->entry.number, c.number);
    EXPECT_EQ(c.message->entry.ended, "hangup");
    EXPECT_TRUE(c.problems.empty()) << c.problems.front();
  }
  std::string why;
  const auto entries = box_.Read(&why);
  ASSERT_TRUE(entries) << why;
  EXPECT_EQ(entries->size(), 2u);
}

}  // namespace
}  // namespace corvane::tools::am

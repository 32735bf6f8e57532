// The mailbox's message-waiting counts, and the watch that reports them
// when the index changes, whoever changed it.
#include "tools/answering_machine/message_waiting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "support/platform_fixture.h"

namespace corvane::tools::am {
namespace {

namespace fs = std::filesystem;
namespace pf = corvane::platform;
using namespace std::chrono_literals;

TEST(MessageCountsTest, NewAndSavedAreCountedDeletedAreNot) {
  std::vector<MessageEntry> entries(5);
  entries[0].state = "new";
  entries[1].state = "saved";
  entries[2].state = "deleted";
  entries[3].state = "new";
  entries[4].state = "saved";
  EXPECT_EQ(CountsOf(entries), (MessageCounts{2, 2}));
  EXPECT_EQ(CountsOf({}), (MessageCounts{0, 0}));
}

class MessageWatchTest : public corvane::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    pf::Clock::UseVirtualTime();
    dir_ = fs::temp_directory_path() /
           ("corvane-mwi-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    box_ = std::make_unique<Mailbox>(dir_.string());
    std::string why;
    ASSERT_TRUE(box_->Create(&why)) << why;
  }
  void TearDown() override {
    watch_.reset();
    fs::remove_all(dir_);
    PlatformTest::TearDown();
  }
  // A message's line in the index, as a recording leaves it.
  void Leave(const std::string& file) {
    std::ofstream(box_->IndexPath(), std::ios::app)
        << R"({"file": ")" << file
        << R"(", "number": "5550101", "name": "Ada", "start": "2026-12-23T17:05:12Z", "seconds": 2.0, "ended": "hangup"})"
        << "\n";
  }
  void Watch() {
    watch_ = std::make_unique<MessageWatch>(*box_, [this](const MessageCounts& c) { reports_.push_back(c); });
    watch_->Start();
  }
  static void Pass(pf::Duration d) { pf::RunFor(d); }

  fs::path dir_;
  std::unique_ptr<Mailbox> box_;
  std::unique_ptr<MessageWatch> watch_;
  std::vector<MessageCounts> reports_;
};

TEST_F(MessageWatchTest, ReportsAtStartThenEachChangeOfTheCountsWithinAPeriod) {
  Watch();
  ASSERT_EQ(reports_, (std::vector<MessageCounts>{{0, 0}})) << "an empty mailbox, without an index yet";
  Leave("a.wav");
  Leave("b.wav");
  Pass(kMessageWatchPeriod);
  EXPECT_EQ(reports_.back(), (MessageCounts{2, 0}));
  std::string why;
  ASSERT_TRUE(box_->SetState("a.wav", MessageState::kSaved, &why)) << why;
  Pass(kMessageWatchPeriod);
  EXPECT_EQ(reports_.back(), (MessageCounts{1, 1}));
  ASSERT_TRUE(box_->SetState("b.wav", MessageState::kDeleted, &why)) << why;
  Pass(kMessageWatchPeriod);
  EXPECT_EQ(reports_.back(), (MessageCounts{0, 1}));
  EXPECT_EQ(reports_.size(), 4u);
  // A line that changes no count (a saved message saved again), and quiet
  // periods, report nothing.
  ASSERT_TRUE(box_->SetState("a.wav", MessageState::kSaved, &why)) << why;
  Pass(5 * kMessageWatchPeriod);
  EXPECT_EQ(reports_.size(), 4u);
  // Removing the deleted ones changes no count either; a saved message
  // marked new again does.
  (void)box_->RemoveDeleted();
  ASSERT_TRUE(box_->SetState("a.wav", MessageState::kNew, &why)) << why;
  Pass(kMessageWatchPeriod);
  EXPECT_EQ(reports_.back(), (MessageCounts{1, 0}));
}

TEST_F(MessageWatchTest, AHalfWrittenLineReportsNothingUntilItIsWhole) {
  Leave("a.wav");
  Watch();
  ASSERT_EQ(reports_.back(), (MessageCounts{1, 0}));
  // Half a line, as another process leaves it for an instant.
  std::ofstream(box_->IndexPath(), std::ios::app) << R"({"file": "b.wav", "num)";
  Pass(kMessageWatchPeriod);
  EXPECT_EQ(reports_.size(), 1u) << "nothing reported of an index that does not read";
  std::ofstream(box_->IndexPath(), std::ios::app)
      << R"(ber": "1", "name": "B", "start": "2026-12-23T17:06:00Z", "seconds": 1.0, "ended": "hangup"})" << "\n";
  Pass(kMessageWatchPeriod);
  EXPECT_EQ(reports_.back(), (MessageCounts{2, 0}));
}

}  // namespace
}  // namespace corvane::tools::am

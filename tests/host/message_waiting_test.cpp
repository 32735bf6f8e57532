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

// A store that is not the folder, as the watch sees it: a list that
// changes with no index to stamp, or that cannot be read (the server gone).
class ListedStore final : public MessageStore {
 public:
  explicit ListedStore(std::string dir) : folder_(std::move(dir)) {}
  std::vector<MessageEntry> listed;
  bool unreadable = false;
  mutable int reads = 0;

  std::string Where() const override { return "a listed store"; }
  const Mailbox& folder() const override { return folder_; }
  std::vector<std::string> Recover() override { return {}; }
  std::vector<std::string> Kept(MessageEntry&) override { return {}; }
  std::vector<std::string> SendWaiting() override { return {}; }
  std::optional<std::vector<MessageEntry>> List(std::string*) const override {
    ++reads;
    if (unreadable) return std::nullopt;
    return listed;
  }
  std::optional<std::vector<MessageEntry>> OwnMessages(std::string*) const override { return listed; }
  std::optional<StoredAudio> Fetch(const MessageEntry&, std::string*) const override { return std::nullopt; }
  bool SetState(const MessageEntry&, MessageState, std::string*, const std::string&) const override { return false; }
  std::vector<std::string> RemoveDeleted(const std::string&) const override { return {}; }

 private:
  Mailbox folder_;
};

TEST_F(MessageWatchTest, AStoreBeyondTheFolderIsReadEachPeriodAndAFailedReadWaitsForTheNext) {
  ListedStore store(dir_.string());
  store.listed = std::vector<MessageEntry>(2);
  watch_ = std::make_unique<MessageWatch>(store, [this](const MessageCounts& c) { reports_.push_back(c); });
  watch_->Start();
  ASSERT_EQ(reports_, (std::vector<MessageCounts>{{2, 0}}));
  // Another machine saves one: nothing in the folder changes.
  store.listed[0].state = "saved";
  Pass(kStoreWatchPeriod);
  EXPECT_EQ(reports_.back(), (MessageCounts{1, 1}));
  // The database cannot be read for a while: the counts stand.
  store.unreadable = true;
  store.listed.emplace_back();
  Pass(3 * kStoreWatchPeriod);
  EXPECT_EQ(reports_.size(), 2u);
  store.unreadable = false;
  const int reads = store.reads;
  Pass(kStoreWatchPeriod);
  EXPECT_EQ(reports_.back(), (MessageCounts{2, 1}));
  EXPECT_EQ(store.reads, reads + 1) << "one read a period";
}

}  // namespace
}  // namespace corvane::tools::am

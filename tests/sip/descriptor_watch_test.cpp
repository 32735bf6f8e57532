// Descriptors watched from the host's message loop: the loop's wait serves
// them on the host's thread, for the events asked and no others, and only
// one thread can run the stack that serves them.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "corvane/platform/descriptor_watch.h"
#include "corvane/platform/message_loop.h"
#include "support/platform_fixture.h"
#include "tests/sip/sipp_peer.h"

namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;
using corvane::testing::RunLoopUntil;

class DescriptorWatchTest : public corvane::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    pf::Clock::UseRealTime();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
  }
  void TearDown() override {
    close(fds[0]);
    close(fds[1]);
    PlatformTest::TearDown();
  }
  int fds[2] = {-1, -1};
};

TEST_F(DescriptorWatchTest, HandlerRunsOnTheLoopForTheEventsAsked) {
  const pf::ThreadId host = pf::CurrentThreadId();
  unsigned seen = 0;
  int calls = 0;
  pf::ThreadId ranOn = 0;
  int err = 0;
  auto watch = pf::DescriptorWatch::Create(
      fds[0], pf::kDescriptorReadable,
      [&](unsigned events) {
        seen |= events;
        ++calls;
        ranOn = pf::CurrentThreadId();
        char buf[8];
        while (read(fds[0], buf, sizeof buf) > 0) {
        }
      },
      &err);
  ASSERT_NE(watch, nullptr) << err;
  // A socket with room to write is writable at once, but only readable was
  // asked for: nothing comes until the far end writes.
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  // The loop's own wait comes back after the handler, long before its
  // deadline: nothing else would wake it.
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(pf::RunUntil([&] { return calls > 0; }, 20s));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
  EXPECT_EQ(seen, pf::kDescriptorReadable);
  EXPECT_EQ(ranOn, host);

  seen = 0;
  ASSERT_TRUE(watch->Change(pf::kDescriptorWritable));
  EXPECT_EQ(watch->events(), pf::kDescriptorWritable);
  ASSERT_TRUE(RunLoopUntil([&] { return seen != 0; }, 2s));
  EXPECT_EQ(seen, pf::kDescriptorWritable);
}

TEST_F(DescriptorWatchTest, AHangUpReadsAsReadable) {
  bool hungUp = false;
  int err = 0;
  auto watch = pf::DescriptorWatch::Create(
      fds[0], pf::kDescriptorReadable,
      [&](unsigned) {
        char c;
        hungUp = read(fds[0], &c, 1) == 0;
      },
      &err);
  ASSERT_NE(watch, nullptr) << err;
  close(fds[1]);
  fds[1] = -1;
  EXPECT_TRUE(RunLoopUntil([&] { return hungUp; }, 2s));
}

TEST_F(DescriptorWatchTest, AnotherThreadCannotWatchWhileThisOneRunsTheStack) {
  int err = 0;
  auto mine = pf::DescriptorWatch::Create(fds[0], pf::kDescriptorReadable, [](unsigned) {}, &err);
  ASSERT_NE(mine, nullptr) << err;
  int otherErr = 0;
  bool otherGotOne = true;
  std::thread other([&] {
    otherGotOne = pf::DescriptorWatch::Create(fds[1], pf::kDescriptorReadable, [](unsigned) {}, &otherErr) != nullptr;
  });
  other.join();
  EXPECT_FALSE(otherGotOne);
  EXPECT_EQ(otherErr, EBUSY);
  EXPECT_EQ(pf::DescriptorWatch::Create(-1, pf::kDescriptorReadable, [](unsigned) {}, &err), nullptr);
  EXPECT_EQ(err, EINVAL);
}

}  // namespace

/*
 * Covers the message queue, the event scheduler and the clock they share. Posting only queues a
 * message; the window procedure sees it when the test runs the loop or dispatches it by hand.
 * Apart from the one test that switches to real time, the clock is virtual and starts at zero, so
 * exact times can be expected. RecordingProc writes order and time into g_seen, which most checks
 * read.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "corvane/platform/clock.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/mmsystem.h"
#include "corvane/platform/window.h"
#include "corvane/testing/faults.h"
#include "support/platform_fixture.h"

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;

// What the test window procedure saw, in order.
std::vector<std::string> g_seen;

// Logs a message as number, wParam and time in milliseconds. The clock counts microseconds, hence
// the division by 1000: "1024:7@5" is WM_USER with wParam 7, handled at 5 ms.
std::int32_t RecordingProc(WindowHandle, MessageId msg, WParam wParam, LParam) {
  g_seen.push_back(std::to_string(msg) + ":" + std::to_string(wParam) + "@" +
                   std::to_string(Clock::Now().count() / 1000));
  return 0;
}

class MessageLoopTest : public testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // The log is a global and would otherwise carry over the entries of the previous test.
    g_seen.clear();
    hwnd_ = CreateWindow({.procedure = RecordingProc});
    ASSERT_NE(hwnd_, 0);
  }
  WindowHandle hwnd_ = 0;
};

TEST_F(MessageLoopTest, PostedMessagesArriveInOrderOnlyWhenTheLoopRuns) {
  ASSERT_TRUE(PostMessage(hwnd_, WM_USER, 1, 0));
  ASSERT_TRUE(PostMessage(hwnd_, WM_USER, 2, 0));
  EXPECT_TRUE(g_seen.empty());
  ProcessPendingMessages();
  EXPECT_EQ(g_seen, (std::vector<std::string>{"1024:1@0", "1024:2@0"}));
}

TEST_F(MessageLoopTest, TasksAndMessagesKeepOneOrder) {
  std::vector<int> order;
  PostMessage(hwnd_, WM_USER, 1, 0);
  // The task notes how many messages were handled before it ran, which gives its place in the
  // queue.
  PostTask(CurrentThreadId(), [&] { order.push_back(static_cast<int>(g_seen.size())); });
  PostMessage(hwnd_, WM_USER, 2, 0);
  ProcessPendingMessages();
  EXPECT_EQ(order, std::vector<int>{1});  // ran after the first message, before the second
  EXPECT_EQ(g_seen.size(), 2u);
}

// A wave device's notifications go ahead of other work posted before them,
// each kind in its own order, and a peek sees the one that comes next.
TEST_F(MessageLoopTest, DeviceNotificationsComeAheadOfOtherPostedWorkInTheirOwnOrder) {
  std::vector<std::string> tasks;
  PostMessage(hwnd_, WM_USER, 1, 0);
  PostTask(CurrentThreadId(), [&] { tasks.push_back("task after " + std::to_string(g_seen.size())); });
  PostMessage(hwnd_, MM_WOM_OPEN, 7, 0);
  PostMessage(hwnd_, WM_USER, 2, 0);
  PostMessage(hwnd_, MM_WOM_DONE, 7, 0);
  PostMessage(hwnd_, MM_WIM_DATA, 8, 0);
  PostMessage(hwnd_, MM_WOM_CLOSE, 7, 0);
  Message peeked;
  ASSERT_TRUE(PeekMessage(peeked, false));
  // MM_WOM_OPEN was posted third, after a message and a task, but is already next in line.
  EXPECT_EQ(peeked.message, MM_WOM_OPEN);
  ProcessPendingMessages();
  EXPECT_EQ(g_seen, (std::vector<std::string>{"955:7@0", "957:7@0", "960:8@0", "956:7@0", "1024:1@0", "1024:2@0"}));
  // Five messages precede the task: the four device notifications and the first WM_USER, which was
  // posted before it.
  EXPECT_EQ(tasks, std::vector<std::string>{"task after 5"});
}

TEST_F(MessageLoopTest, VirtualTimeRunsEventsInDueOrderWithoutWaiting) {
  std::vector<std::string> fired;
  ScheduleAt(30ms, [&] { fired.push_back("c@" + std::to_string(Clock::Now().count())); });
  ScheduleAt(10ms, [&] { fired.push_back("a@" + std::to_string(Clock::Now().count())); });
  // Due at the same time as the event before it, so the order of scheduling decides: a, then b.
  ScheduleAt(10ms, [&] { fired.push_back("b@" + std::to_string(Clock::Now().count())); });
  EventToken cancelled = ScheduleAt(20ms, [&] { fired.push_back("never"); });
  EXPECT_TRUE(CancelEvent(cancelled));
  EXPECT_FALSE(CancelEvent(cancelled));

  RunFor(25ms);
  EXPECT_EQ(fired, (std::vector<std::string>{"a@10000", "b@10000"}));
  // RunFor moves the clock through the full span, although the last event was at 10 ms. The next
  // run goes from 25 to 35 ms and so reaches c, which sees its own due time of 30 ms, not the end
  // of the run.
  EXPECT_EQ(Clock::Now(), 25ms);
  RunFor(10ms);
  EXPECT_EQ(fired.back(), "c@30000");
}

TEST_F(MessageLoopTest, MessagesPostedByAnEventAreHandledBeforeTheNextEvent) {
  // An event that posts a message, and a later event: the message must be
  // dispatched at the first event's time, as a device completion would be.
  ScheduleAt(5ms, [&] { PostMessage(hwnd_, WM_USER, 7, 0); });
  ScheduleAt(9ms, [&] { g_seen.push_back("later"); });
  RunFor(20ms);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"1024:7@5", "later"}));
}

TEST_F(MessageLoopTest, TimersPostWmTimerEachPeriodUntilKilled) {
  ASSERT_TRUE(SetTimer(hwnd_, 3, 100));
  // Three full periods of 100 ms fit into 350 ms. The timer's id, 3, arrives as wParam.
  RunFor(350ms);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"275:3@100", "275:3@200", "275:3@300"}));
  EXPECT_TRUE(KillTimer(hwnd_, 3));
  RunFor(1s);
  EXPECT_EQ(g_seen.size(), 3u);
  EXPECT_FALSE(KillTimer(hwnd_, 3));
}

TEST_F(MessageLoopTest, RunUntilStopsAtTheConditionOrTheTimeout) {
  bool flag = false;
  ScheduleAt(40ms, [&] { flag = true; });
  EXPECT_TRUE(RunUntil([&] { return flag; }, 1s));
  // The run ends as soon as the event at 40 ms makes the condition true, and the clock stays there
  // instead of going on to the timeout.
  EXPECT_EQ(Clock::Now(), 40ms);
  EXPECT_FALSE(RunUntil([] { return false; }, 60ms));
  // The timeout counts from the start of the call: 40 ms plus 60 ms.
  EXPECT_EQ(Clock::Now(), 100ms);
}

TEST_F(MessageLoopTest, PostFromAnotherThreadIsQueuedForTheWindowsThread) {
  std::thread other([this] { EXPECT_TRUE(PostMessage(hwnd_, WM_USER, 9, 0)); });
  // Joining first makes sure the message is queued before this thread, which created the window,
  // processes its queue.
  other.join();
  ProcessPendingMessages();
  EXPECT_EQ(g_seen, (std::vector<std::string>{"1024:9@0"}));
}

TEST_F(MessageLoopTest, GetMessageReturnsMessagesAndStopsOnQuit) {
  PostMessage(hwnd_, WM_USER, 1, 0);
  // A thread message belongs to no window, so it comes back from GetMessage with hwnd 0.
  PostThreadMessage(CurrentThreadId(), WM_USER + 1, 5, 0);
  Message m;
  ASSERT_TRUE(GetMessage(m));
  EXPECT_EQ(m.hwnd, hwnd_);
  DispatchMessage(m);
  ASSERT_TRUE(GetMessage(m));
  EXPECT_EQ(m.hwnd, 0);
  EXPECT_EQ(m.message, WM_USER + 1);
  // In virtual time GetMessage moves the clock to the next event instead of
  // waiting for it.
  ScheduleAt(70ms, [this] { PostMessage(hwnd_, WM_USER, 2, 0); });
  ASSERT_TRUE(GetMessage(m));
  EXPECT_EQ(Clock::Now(), 70ms);
  PostQuitMessage(0);
  // False is the signal that ends a loop of the form while (GetMessage(m)).
  EXPECT_FALSE(GetMessage(m));
}

TEST_F(MessageLoopTest, PeekWithoutRemoveLeavesTheMessage) {
  PostMessage(hwnd_, WM_USER, 4, 0);
  Message m;
  ASSERT_TRUE(PeekMessage(m, false));
  // The first peek left the message in the queue, so this one finds it again and takes it out. The
  // third peek must then find nothing.
  ASSERT_TRUE(PeekMessage(m, true));
  EXPECT_EQ(m.wParam, 4u);
  EXPECT_FALSE(PeekMessage(m, true));
}

TEST_F(MessageLoopTest, RealTimeWaitsOnTheClock) {
  Clock::UseRealTime();
  bool fired = false;
  auto start = Clock::Now();
  ScheduleAfter(20ms, [&] { fired = true; });
  // The 5 s are only an upper bound that keeps a slow machine from failing the test; the run ends
  // once the event has fired.
  EXPECT_TRUE(RunUntil([&] { return fired; }, 5s));
  EXPECT_GE(Clock::Now() - start, 20ms);
}

TEST_F(MessageLoopTest, InjectedPostFailure) {
  faults::FailOnce("PostMessage", 0);
  EXPECT_FALSE(PostMessage(hwnd_, WM_USER, 1, 0));
  EXPECT_TRUE(PostMessage(hwnd_, WM_USER, 2, 0));
  // The failed call counts too, so two attempts give 2.
  EXPECT_EQ(faults::CallCount("PostMessage"), 2);
}

}  // namespace
}  // namespace corvane::platform

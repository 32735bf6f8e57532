/*
 * Checks the path of a message through a subclassed window: which subscribers run, when the
 * previous procedure runs, and whose result the sender gets. g_calls records the order of the
 * calls, and distinct result values show where the answer came from. The later tests disturb the
 * path, with a missing saved procedure, window destruction, a nested message, and subscribers that
 * detach or die during their own call. Tests that loop over cases attach and detach in each round,
 * so one window serves them all.
 */
#include <gtest/gtest.h>

#include <memory>

#include "corvane/platform/message_loop.h"
#include "tests/msgrouting/routing_fixture.h"

namespace corvane::testing {
namespace {

using MSubclass::AttachMessage;
using MSubclass::DetachMessage;
using MSubclass::SubclassWndProc;

constexpr MessageId kMsg = 957;

TEST_F(RoutingTest, TheThreeResponsesOfASingleSubscriber) {
  struct Case {
    EMsgResponse response;
    std::vector<std::string> calls;
    std::int32_t result;
  };
  // The previous procedure returns 100 and the subscriber 7. With emrPreprocess the previous
  // procedure runs first and its 100 is replaced by 7; with emrPostProcess it runs last and 100
  // stands; with emrConsume it does not run.
  const Case cases[] = {
      {emrPreprocess, {"prev", "A"}, 7},
      {emrPostProcess, {"A", "prev"}, 100},
      {emrConsume, {"A"}, 7},
      {static_cast<EMsgResponse>(42), {"A"}, 7},  // any other value consumes
  };
  for (const Case& c : cases) {
    TestSubscriber a("A", c.response, 7);
    AttachMessage(&a, hwnd_, kMsg);
    g_calls.clear();
    // Through the message loop, as a device notification arrives.
    platform::PostMessage(hwnd_, kMsg, 0, 0);
    platform::Message m;
    ASSERT_TRUE(platform::PeekMessage(m, true));
    EXPECT_EQ(platform::DispatchMessage(m), c.result) << c.response;
    EXPECT_EQ(g_calls, c.calls) << c.response;
    DetachMessage(&a, hwnd_, kMsg);
  }
}

TEST_F(RoutingTest, TwoSubscribersNewestFirstAndOnlyTheOldestResponseCounts) {
  struct Case {
    EMsgResponse oldest;
    EMsgResponse newest;
    std::vector<std::string> calls;
    std::int32_t result;
  };
  // a is attached first and is the oldest. Calls go from b to a, and a's response alone places the
  // previous procedure. In the first row b says emrConsume, yet "prev" and "A" still follow,
  // because a says emrPreprocess; the result is then a's 1.
  const Case cases[] = {
      {emrPreprocess, emrConsume, {"B", "prev", "A"}, 1},
      {emrPreprocess, emrPostProcess, {"B", "prev", "A"}, 1},
      {emrPostProcess, emrPreprocess, {"B", "A", "prev"}, 100},
      {emrConsume, emrPostProcess, {"B", "A"}, 1},
  };
  for (const Case& c : cases) {
    TestSubscriber a("A", c.oldest, 1), b("B", c.newest, 2);
    AttachMessage(&a, hwnd_, kMsg);
    AttachMessage(&b, hwnd_, kMsg);
    g_calls.clear();
    EXPECT_EQ(platform::SendMessage(hwnd_, kMsg, 0, 0), c.result);
    EXPECT_EQ(g_calls, c.calls);
    EXPECT_EQ(b.responseReads, 0) << "the newer subscriber's response is never read";
    DetachMessage(&b, hwnd_, kMsg);
    DetachMessage(&a, hwnd_, kMsg);
  }
}

TEST_F(RoutingTest, UnsubscribedMessagePassesThroughUnchanged) {
  TestSubscriber a("A", emrConsume, 5);
  AttachMessage(&a, hwnd_, kMsg);
  // -77 differs from the subscriber's 5 and from the usual 100, so it can only come from the
  // previous procedure.
  g_previousResult = -77;
  EXPECT_EQ(platform::SendMessage(hwnd_, kMsg + 1, 0, 0), -77);
  EXPECT_EQ(g_calls, std::vector<std::string>{"prev"});
}

TEST_F(RoutingTest, MissingOldProcedureSwallowsTheMessage) {
  TestSubscriber a("A", emrPreprocess, 5);
  AttachMessage(&a, hwnd_, kMsg);
  // Removes the saved procedure behind the subclass's back while the subscriber stays attached.
  // The direct call below must then return 0 without calling even the subscriber.
  platform::RemoveProp(hwnd_, Name(""));
  EXPECT_EQ(SubclassWndProc(hwnd_, kMsg, 0, 0), 0);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(RoutingTest, DestroyReleasesTheSubclassBeforeThePreviousProcedureSeesIt) {
  TestSubscriber a("A", emrPreprocess);
  AttachMessage(&a, hwnd_, kMsg);
  std::map<std::string, std::intptr_t> atDestroy;
  platform::WindowProcedure procAtDestroy = nullptr;
  // The previous procedure looks at the window when WM_DESTROY reaches it.
  static RoutingTest* self;
  static std::map<std::string, std::intptr_t>* seen;
  static platform::WindowProcedure* proc;
  self = this;
  seen = &atDestroy;
  proc = &procAtDestroy;
  // Only a lambda without captures converts to a plain function pointer, so this one reaches the
  // test's locals through the static pointers set above.
  platform::WindowProcedure inspect = [](WindowHandle h, MessageId m, WParam w, LParam l) -> std::int32_t {
    if (m == platform::WM_DESTROY) {
      *seen = self->Registry();
      *proc = platform::GetWindowProcedure(h);
    }
    return LoggingProc(h, m, w, l);
  };
  // Put the inspector under the subclass as the window's previous procedure.
  DetachMessage(&a, hwnd_, kMsg);
  // The inspector has to go in while nothing is attached, because the attach saves the procedure
  // it finds at that moment as the previous one.
  platform::SetWindowProcedure(hwnd_, inspect);
  AttachMessage(&a, hwnd_, kMsg);

  ASSERT_TRUE(platform::DestroyWindow(hwnd_));
  // The subscriber listens only for 957, so "A" is absent, and the destroy message reaches the
  // previous procedure once.
  EXPECT_EQ(g_calls, std::vector<std::string>{"prev:destroy"});
  EXPECT_EQ(procAtDestroy, inspect);
  // Only the per-message entries remain; OldWndProc and SubclassCount went.
  EXPECT_EQ(atDestroy, (std::map<std::string, std::intptr_t>{{Name("#957C"), 1},
                                                             {Name("#957#1"), reinterpret_cast<std::intptr_t>(&a)}}));
  // A later detach on the destroyed window does nothing (and must not crash).
  DetachMessage(&a, hwnd_, kMsg);
}

TEST_F(RoutingTest, AWmDestroySubscriberKeepsTheWindowSubclassed) {
  TestSubscriber a("A", emrPreprocess);
  // WM_DESTROY is now the subscribed message and takes the ordinary route: the previous procedure
  // first, then the subscriber, whose default result 0 is returned. Sending it, instead of
  // destroying the window, leaves a window whose properties can be checked.
  AttachMessage(&a, hwnd_, platform::WM_DESTROY);
  EXPECT_EQ(platform::SendMessage(hwnd_, platform::WM_DESTROY, 0, 0), 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"prev:destroy", "A"}));
  EXPECT_EQ(platform::GetWindowProcedure(hwnd_), &SubclassWndProc);
  EXPECT_EQ(platform::GetProp(hwnd_, "C" + Name("")), 1);
}

TEST_F(RoutingTest, ReentrantMessageToTheSameWindow) {
  TestSubscriber outer("outer", emrPreprocess, 1), inner("inner", emrPostProcess, 2);
  AttachMessage(&outer, hwnd_, kMsg);
  AttachMessage(&inner, hwnd_, kMsg + 1);
  std::int32_t nested = 0;
  // The hook sends 958 while 957 is still being dispatched. The inner message runs "inner", then
  // "prev", and yields 100; the outer one must still return outer's 1 afterwards.
  outer.onMessage = [&](WindowHandle h, MessageId, WParam, LParam) {
    nested = platform::SendMessage(h, kMsg + 1, 0, 0);
  };
  EXPECT_EQ(platform::SendMessage(hwnd_, kMsg, 0, 0), 1);
  EXPECT_EQ(nested, 100);  // the nested message kept its own flag and result
  EXPECT_EQ(g_calls, (std::vector<std::string>{"prev", "outer", "inner", "prev"}));
}

TEST_F(RoutingTest, SubscriberDetachingItselfInsideItsWindowProc) {
  TestSubscriber a("A", emrPostProcess, 1), b("B", emrConsume, 2), c("C", emrConsume, 3);
  AttachMessage(&a, hwnd_, kMsg);
  AttachMessage(&b, hwnd_, kMsg);
  AttachMessage(&c, hwnd_, kMsg);
  // c is the newest and runs first. It holds the highest slot, 3, so removing it in the middle of
  // the dispatch leaves B and A in slots 2 and 1, and both still get the message.
  c.onMessage = [&](WindowHandle h, MessageId m, WParam, LParam) { DetachMessage(&c, h, m); };
  EXPECT_EQ(platform::SendMessage(hwnd_, kMsg, 0, 0), 100);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"C", "B", "A", "prev"}));
  g_calls.clear();
  platform::SendMessage(hwnd_, kMsg, 0, 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"B", "A", "prev"}));
}

TEST_F(RoutingTest, SubscriberDestroyedInsideItsOwnWindowProc) {
  auto owned = std::make_unique<TestSubscriber>("A", emrPostProcess, 1);
  AttachMessage(owned.get(), hwnd_, kMsg);
  // WindowProc copies its result and the hook before calling the hook, so it can still return 1
  // after the object is gone.
  owned->onMessage = [&](WindowHandle, MessageId, WParam, LParam) { owned.reset(); };
  // The dispatcher must not read the destroyed subscriber's response again.
  EXPECT_EQ(platform::SendMessage(hwnd_, kMsg, 0, 0), 1);
  // A living emrPostProcess subscriber would be followed by "prev". After its destruction the
  // message ends with the subscriber's own result.
  EXPECT_EQ(g_calls, std::vector<std::string>{"A"});
  EXPECT_TRUE(Registry().empty());
}

}  // namespace
}  // namespace corvane::testing

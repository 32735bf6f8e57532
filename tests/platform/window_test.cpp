/*
 * Exercises the window calls with two procedures that write their letter and the message number to
 * a shared log and return 11 or 22, so a result or a log entry tells which of them ran. The tests
 * cover replacing procedures, properties held per window, destruction, handles gone stale and the
 * owning process.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/window.h"
#include "corvane/testing/faults.h"
#include "support/platform_fixture.h"

namespace corvane::platform {
namespace {

std::vector<std::string> g_log;
WindowHandle g_destroyed = 0;

std::int32_t ProcA(WindowHandle hwnd, MessageId msg, WParam, LParam) {
  g_log.push_back("A" + std::to_string(msg));
  if (msg == WM_DESTROY) {
    g_destroyed = hwnd;
    // The window and its properties are still there while it handles it.
    g_log.push_back(IsWindow(hwnd) ? "valid" : "gone");
  }
  return 11;
}
std::int32_t ProcB(WindowHandle, MessageId msg, WParam, LParam) {
  g_log.push_back("B" + std::to_string(msg));
  return 22;
}

class WindowTest : public testing::PlatformTest {
 protected:
  // The log and the handle are globals that outlive a test, so leftovers from one would break the
  // exact log comparison in another.
  void SetUp() override {
    PlatformTest::SetUp();
    g_log.clear();
    g_destroyed = 0;
  }
};

TEST_F(WindowTest, ProcedureReplacementReturnsThePreviousOne) {
  WindowHandle w = CreateWindow({.procedure = ProcA});
  EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 11);
  EXPECT_EQ(SetWindowProcedure(w, ProcB), &ProcA);
  EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 22);
  EXPECT_EQ(CallWindowProcedure(ProcA, w, WM_USER, 0, 0), 11);
  // A null procedure, an unknown handle and an injected failure all return null and leave the
  // window as it was: ProcB is still in place at the end.
  EXPECT_EQ(SetWindowProcedure(w, nullptr), nullptr);
  EXPECT_EQ(SetWindowProcedure(w + 12345, ProcA), nullptr);
  faults::FailOnce("SetWindowProcedure", 0);
  EXPECT_EQ(SetWindowProcedure(w, ProcA), nullptr);
  EXPECT_EQ(GetWindowProcedure(w), &ProcB);
}

TEST_F(WindowTest, PropertiesByName) {
  WindowHandle w = CreateWindow();
  // A missing property reads as 0, the same as one stored with the value 0.
  EXPECT_EQ(GetProp(w, "x"), 0);
  EXPECT_TRUE(SetProp(w, "x", 42));
  EXPECT_TRUE(SetProp(w, "y", -1));
  EXPECT_EQ(GetProp(w, "x"), 42);
  EXPECT_EQ(PropNames(w), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(RemoveProp(w, "x"), 42);
  EXPECT_EQ(GetProp(w, "x"), 0);
  EXPECT_EQ(PropCount(w), 1u);
  faults::FailOnce("SetProp", 0);
  EXPECT_FALSE(SetProp(w, "z", 1));
  EXPECT_EQ(GetProp(w, "z"), 0);
  // Another window has its own properties.
  WindowHandle other = CreateWindow();
  EXPECT_EQ(GetProp(other, "y"), 0);
  EXPECT_FALSE(SetProp(0, "y", 1));
}

TEST_F(WindowTest, DestroySendsWmDestroyThenPostsFailAndQueuedMessagesAreDropped) {
  WindowHandle w = CreateWindow({.procedure = ProcA});
  PostMessage(w, WM_USER, 0, 0);
  ASSERT_TRUE(DestroyWindow(w));
  EXPECT_EQ(g_destroyed, w);
  // WM_DESTROY is message 2, hence "A2", and it is sent straight to the procedure while the handle
  // is still valid. The WM_USER posted earlier is absent because posted messages wait for the loop
  // to run.
  EXPECT_EQ(g_log, (std::vector<std::string>{"A2", "valid"}));
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0));
  ProcessPendingMessages();
  EXPECT_EQ(g_log.size(), 2u);  // the queued WM_USER never arrived
  EXPECT_FALSE(DestroyWindow(w));
}

TEST_F(WindowTest, StaleHandleIsNotAWindowEvenWhenItsSlotIsReused) {
  WindowHandle first = CreateWindow();
  SetProp(first, "p", 1);
  DestroyWindow(first);
  WindowHandle second = CreateWindow();
  // The new window must get a different handle, or the old one would reach its properties.
  EXPECT_NE(first, second);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(GetProp(first, "p"), 0);
  EXPECT_FALSE(SetProp(first, "p", 2));
  EXPECT_EQ(GetProp(second, "p"), 0);
}

TEST_F(WindowTest, OwningProcess) {
  WindowHandle own = CreateWindow();
  WindowHandle foreign = CreateWindow({.foreignProcess = true});
  EXPECT_EQ(GetWindowProcessId(own), GetCurrentProcessId());
  EXPECT_NE(GetWindowProcessId(foreign), GetCurrentProcessId());
  EXPECT_EQ(GetWindowProcessId(0), 0u);
}

}  // namespace
}  // namespace corvane::platform

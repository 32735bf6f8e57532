/*
 * Exercises attaching subscribers to a window's messages and detaching them, judged from outside
 * by the window's properties and its current procedure. Each test starts on a fresh window owned
 * by LoggingProc, changes the attachments and compares the whole property map with an expected one
 * or with a snapshot taken earlier. The failure tests arm a fault on a named platform call, and
 * require both the right error and a window that looks as it did before the attach.
 */
#include <gtest/gtest.h>

#include "corvane/testing/faults.h"
#include "tests/msgrouting/routing_fixture.h"

namespace corvane::testing {
namespace {

using MSubclass::AttachMessage;
using MSubclass::DetachMessage;
using MSubclass::SubclassWndProc;
namespace faults = platform::faults;

constexpr MessageId kMsg = 957;
constexpr MessageId kOtherMsg = 960;

// The window properties hold pointers as plain integers. These overloads convert to that form, so
// that a whole property map can be compared with ==.
std::intptr_t Addr(ISubclass* s) { return reinterpret_cast<std::intptr_t>(s); }
std::intptr_t Addr(platform::WindowProcedure p) { return reinterpret_cast<std::intptr_t>(p); }

TEST_F(RoutingTest, RegistryEntriesCarryTheirExactNames) {
  TestSubscriber a("A", emrPreprocess), b("B", emrPreprocess);
  AttachMessage(&a, hwnd_, kMsg);
  AttachMessage(&b, hwnd_, kMsg);
  // The two attachments are counted twice: under "C" plus the window's name for the whole window,
  // and under "#957C" for this message alone. Slots start at 1 and follow the order of attaching.
  // Comparing the entire map also catches a property that should not be there.
  const std::map<std::string, std::intptr_t> expected = {
      {Name(""), Addr(LoggingProc)},
      {"C" + Name(""), 2},
      {Name("#957C"), 2},
      {Name("#957#1"), Addr(&a)},
      {Name("#957#2"), Addr(&b)},
  };
  EXPECT_EQ(Registry(), expected);
  EXPECT_EQ(platform::GetWindowProcedure(hwnd_), &SubclassWndProc);

  // Detaching the first moves the second to slot 1.
  DetachMessage(&a, hwnd_, kMsg);
  // Both counts drop to 1 and no "#957#2" entry may linger. The saved LoggingProc stays, because
  // one attachment still needs it.
  EXPECT_EQ(Registry(), (std::map<std::string, std::intptr_t>{
                            {Name(""), Addr(LoggingProc)}, {"C" + Name(""), 1}, {Name("#957C"), 1}, {Name("#957#1"), Addr(&b)}}));

  // After the last detach nothing is left and the old procedure is back.
  DetachMessage(&b, hwnd_, kMsg);
  EXPECT_TRUE(Registry().empty());
  EXPECT_EQ(platform::GetWindowProcedure(hwnd_), &LoggingProc);
}

TEST_F(RoutingTest, SeveralMessagesShareOneInstallUntilTheLastDetach) {
  TestSubscriber a("A", emrPreprocess);
  AttachMessage(&a, hwnd_, kMsg);
  AttachMessage(&a, hwnd_, kOtherMsg);
  // The window's count covers all messages, so one subscriber on 957 and 960 makes 2.
  EXPECT_EQ(platform::GetProp(hwnd_, "C" + Name("")), 2);
  EXPECT_EQ(platform::GetProp(hwnd_, Name("")), Addr(LoggingProc));  // not the replacement itself
  DetachMessage(&a, hwnd_, kMsg);
  // One attachment is left, so the replacement must stay in place. Only the next detach brings the
  // count to zero and restores the old procedure.
  EXPECT_EQ(platform::GetWindowProcedure(hwnd_), &SubclassWndProc);
  DetachMessage(&a, hwnd_, kOtherMsg);
  EXPECT_EQ(platform::GetWindowProcedure(hwnd_), &LoggingProc);
  EXPECT_TRUE(Registry().empty());

  // Attaching again installs the replacement anew.
  AttachMessage(&a, hwnd_, kMsg);
  EXPECT_EQ(platform::GetWindowProcedure(hwnd_), &SubclassWndProc);
  EXPECT_EQ(platform::GetProp(hwnd_, Name("")), Addr(LoggingProc));
}

TEST_F(RoutingTest, DetachIsSilentInEveryCase) {
  TestSubscriber a("A", emrPreprocess), stranger("S", emrPreprocess);
  DetachMessage(&a, hwnd_, kMsg);          // nothing attached
  DetachMessage(&a, 0, kMsg);              // not a window
  AttachMessage(&a, hwnd_, kMsg);
  auto before = Registry();
  DetachMessage(&stranger, hwnd_, kMsg);   // not attached
  DetachMessage(&a, hwnd_, kOtherMsg);     // other message
  EXPECT_EQ(Registry(), before);
  DetachMessage(&a, hwnd_, kMsg);
  DetachMessage(&a, hwnd_, kMsg);          // twice
  EXPECT_TRUE(Registry().empty());
  // An attach to a window of another process raises an error, but a detach must return quietly.
  WindowHandle foreign = platform::CreateWindow({.foreignProcess = true});
  DetachMessage(&a, foreign, kMsg);
}

struct ErrorCase {
  const char* what;
  std::int32_t number;
  const char* description;
};

// Runs fn and requires a RoutingError with the number and description in c; c.what only labels a
// failure. An exception of another type is not caught here and leaves the helper.
void ExpectRoutingError(const std::function<void()>& fn, const ErrorCase& c) {
  try {
    fn();
    ADD_FAILURE() << c.what << ": no error raised";
  } catch (const RoutingError& e) {
    EXPECT_EQ(e.number(), c.number) << c.what;
    EXPECT_EQ(e.description(), c.description) << c.what;
    // The expected source follows from the number. Negative numbers and those above 1000 must name
    // the library, so -2147208421 does, while 91 falls in the range from 0 to 1000 and must have
    // an empty source.
    if (c.number > 1000 || c.number < 0) {
      EXPECT_EQ(e.source(), "libcorvane.WindowProc") << c.what;
    } else {
      EXPECT_EQ(e.source(), "") << c.what;
    }
  }
}

TEST_F(RoutingTest, ValidationErrorsChangeNothing) {
  TestSubscriber a("A", emrPreprocess);
  AttachMessage(&a, hwnd_, kMsg);
  auto before = Registry();
  WindowHandle foreign = platform::CreateWindow({.foreignProcess = true});

  ExpectRoutingError([&] { AttachMessage(&a, 0, kMsg); }, {"not a window", -2147208421, "Invalid window"});
  ExpectRoutingError([&] { AttachMessage(&a, foreign, kMsg); },
                     {"foreign window", -2147208420, "Can't modify external window"});
  // This repeats the pair of subscriber and message attached above. A different subscriber for 957
  // would be accepted, as the tests with two subscribers show.
  ExpectRoutingError([&] { AttachMessage(&a, hwnd_, kMsg); },
                     {"second attach", -2147208422, "Message already handled by another class"});
  ExpectRoutingError([&] { AttachMessage(nullptr, hwnd_, kMsg); }, {"no subscriber", 91, ""});
  // Message 960 has no entries yet, so a count or slot written for it and not taken back would
  // show up in the comparison below.
  ExpectRoutingError([&] { AttachMessage(nullptr, hwnd_, kOtherMsg); }, {"no subscriber, new message", 91, ""});
  DetachMessage(nullptr, hwnd_, kMsg);
  EXPECT_EQ(Registry(), before);
  EXPECT_TRUE(platform::PropNames(foreign).empty());
}

// The attach's property writes on a fresh window, in order: MessageCount,
// the subscriber slot, OldWndProc, SubclassCount. Each failing write, and a
// failing procedure replacement, must leave the window exactly as before.
TEST_F(RoutingTest, EveryAttachFailureUndoesWhatItDid) {
  struct Case {
    const char* what;
    const char* call;
    int skip;
    std::int32_t number;
    const char* description;
  };
  // skip is the number of calls let through before the failing one. With skip 2, SetProp succeeds
  // for MessageCount and the subscriber slot and fails for OldWndProc. The procedure replacement
  // is a call of its own, so its skip is 0.
  const Case cases[] = {
      {"MessageCount write", "SetProp", 0, 5, ""},
      {"subscriber write", "SetProp", 1, 5, ""},
      {"procedure replacement", "SetWindowProcedure", 0, -2147208423, "Can't subclass window"},
      {"OldWndProc write", "SetProp", 2, 5, ""},
      {"SubclassCount write", "SetProp", 3, 5, ""},
  };
  for (const Case& c : cases) {
    TestSubscriber a("A", emrPreprocess);
    // The arguments are the call, the result it gives when it fails, the number of failures and
    // the number of calls to let through first. With a single failure, the calls that undo the
    // attach can work normally.
    faults::Arm(c.call, 0, 1, c.skip);
    ExpectRoutingError([&] { AttachMessage(&a, hwnd_, kMsg); }, {c.what, c.number, c.description});
    faults::Disarm(c.call);
    EXPECT_TRUE(Registry().empty()) << c.what;
    EXPECT_EQ(platform::GetWindowProcedure(hwnd_), &LoggingProc) << c.what;
    // The window still works normally afterwards.
    AttachMessage(&a, hwnd_, kMsg);
    DetachMessage(&a, hwnd_, kMsg);
    EXPECT_TRUE(Registry().empty()) << c.what;
  }
}

TEST_F(RoutingTest, FailureOfASecondSubscriberKeepsTheFirst) {
  TestSubscriber a("A", emrPreprocess), b("B", emrPreprocess);
  AttachMessage(&a, hwnd_, kMsg);
  auto before = Registry();
  // Second subscriber on an installed window: writes are MessageCount,
  // slot 2, SubclassCount.
  for (int skip = 0; skip < 3; ++skip) {
    faults::Arm("SetProp", 0, 1, skip);
    ExpectRoutingError([&] { AttachMessage(&b, hwnd_, kMsg); }, {"second subscriber", 5, ""});
    faults::Disarm("SetProp");
    // Here the undo has to bring the counts back to 1 instead of removing them, since the first
    // subscriber's entries were there before.
    EXPECT_EQ(Registry(), before) << "skip " << skip;
    EXPECT_EQ(platform::GetWindowProcedure(hwnd_), &SubclassWndProc);
  }
}

TEST_F(RoutingTest, SubscriberDestroyedWhileAttachedIsNeverCalled) {
  {
    TestSubscriber gone("gone", emrPreprocess);
    AttachMessage(&gone, hwnd_, kMsg);
  }
  // Its destructor detached it: the window is as before and the message
  // reaches the previous procedure alone.
  EXPECT_TRUE(Registry().empty());
  // 100 is LoggingProc's result, while the destroyed subscriber would have returned 0.
  EXPECT_EQ(platform::SendMessage(hwnd_, kMsg, 0, 0), 100);
  EXPECT_EQ(g_calls, std::vector<std::string>{"prev"});
}

}  // namespace
}  // namespace corvane::testing

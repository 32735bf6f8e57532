// Message routing on the embedded platform: one window, three subscribers
// with the three responses, a few posted messages through the message loop,
// and what each party received. Ends with the window's destruction, which
// releases the routing by itself.
#include <cstdio>
#include <string>
#include <vector>

#include "corvane/msubclass.h"
#include "corvane/platform/clock.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/window.h"

namespace {

using namespace corvane;
namespace pf = corvane::platform;

// Shared by the window procedure and the Printer objects: both append here, so the order of the
// lines is the order in which the parties were called.
std::vector<std::string> g_trace;

// Returns 100 where a Printer returns 7, so the result Deliver prints tells which kind of party
// supplied the dispatch's value.
std::int32_t WindowOwnProc(WindowHandle, MessageId msg, WParam wParam, LParam) {
  g_trace.push_back("  window procedure: message " + std::to_string(msg) + " (" + std::to_string(wParam) + ")");
  return 100;
}

class Printer : public ISubclass {
 public:
  Printer(std::string name, EMsgResponse response) : name_(std::move(name)), response_(response) {}
  EMsgResponse MsgResponse() const override { return response_; }
  void MsgResponse(EMsgResponse value) override { response_ = value; }
  std::int32_t WindowProc(WindowHandle, MessageId msg, WParam wParam, LParam) override {
    ++received_;
    g_trace.push_back("  " + name_ + ": message " + std::to_string(msg) + " (" + std::to_string(wParam) + ")");
    return 7;
  }
  const std::string& name() const { return name_; }
  int received() const { return received_; }

 private:
  std::string name_;
  EMsgResponse response_;
  int received_ = 0;
};

const char* ResponseName(EMsgResponse r) {
  switch (r) {
    case emrConsume: return "emrConsume";
    case emrPostProcess: return "emrPostProcess";
    case emrPreprocess: return "emrPreprocess";
  }
  // Reached only when the value is none of the three enumerators, since each case returns.
  return "?";
}

// Posts one message, then dispatches until the queue is empty, so one call's output is complete
// before the next begins. Another message already waiting would be dispatched and printed under
// the same heading.
void Deliver(WindowHandle hwnd, MessageId msg, WParam tag) {
  std::printf("post message %u (%lu)\n", msg, static_cast<unsigned long>(tag));
  pf::PostMessage(hwnd, msg, tag, 0);
  pf::Message m;
  while (pf::PeekMessage(m, true)) {
    // Emptied for each message, so that a second one in the queue doesn't print the first one's
    // lines again.
    g_trace.clear();
    std::int32_t result = pf::DispatchMessage(m);
    for (const auto& line : g_trace) std::puts(line.c_str());
    std::printf("  -> result %d\n", result);
  }
}

}  // namespace

int main() {
  constexpr MessageId kDone = 957, kData = 960, kOther = 0x401;
  WindowHandle hwnd = pf::CreateWindow({.procedure = WindowOwnProc});
  std::printf("window %d created\n", hwnd);

  // Declared outside the try block because their counts are printed after it. They are attached by
  // address, and player and logger are still subscribed when the window is destroyed, so they must
  // outlive it.
  Printer player("player", emrPreprocess), meter("meter", emrConsume), logger("logger", emrPostProcess);
  try {
    MSubclass::AttachMessage(&player, hwnd, kDone);
    MSubclass::AttachMessage(&meter, hwnd, kDone);
    MSubclass::AttachMessage(&logger, hwnd, kData);
    for (const Printer* p : {&player, &meter, &logger})
      std::printf("%s subscribed, answering %s\n", p->name().c_str(), ResponseName(p->MsgResponse()));
    std::printf("window properties:");
    for (const auto& name : pf::PropNames(hwnd)) std::printf(" %s", name.c_str());
    std::printf("\n\n");

    Deliver(hwnd, kDone, 1);   // meter (newest), window procedure, player (oldest, preprocess)
    Deliver(hwnd, kData, 2);   // logger, then the window procedure (postprocess)
    Deliver(hwnd, kOther, 3);  // nobody subscribed: straight to the window procedure

    std::printf("\nsecond attach of player to message %u: ", kDone);
    // This duplicate attach is expected to fail, and catching the error here lets the run go on to
    // the detach.
    try {
      MSubclass::AttachMessage(&player, hwnd, kDone);
    } catch (const RoutingError& e) {
      std::printf("error %d from %s: %s\n", e.number(), e.source().c_str(), e.description().c_str());
    }

    MSubclass::DetachMessage(&meter, hwnd, kDone);
    std::printf("meter detached\n");
    // With meter gone, player is the only subscriber left for this message: tag 4 brings player's
    // count to 2 while meter's stays at 1.
    Deliver(hwnd, kDone, 4);
  } catch (const Error& e) {
    std::printf("routing failed: error %d: %s\n", e.number(), e.what());
    return 1;
  }

  pf::DestroyWindow(hwnd);
  std::printf("\nwindow destroyed; it is %s a window now\n", pf::IsWindow(hwnd) ? "still" : "no longer");
  std::printf("received: player %d, meter %d, logger %d\n", player.received(), meter.received(), logger.received());
  return 0;
}

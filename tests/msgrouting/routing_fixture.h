// Test subscribers and a window whose own procedure logs what it sees.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "corvane/msubclass.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/window.h"
#include "support/platform_fixture.h"

namespace corvane::testing {

// Calls in the order they happened: "prev", or a subscriber's name.
inline std::vector<std::string> g_calls;
inline std::int32_t g_previousResult = 100;

inline std::int32_t LoggingProc(WindowHandle, MessageId msg, WParam, LParam) {
  g_calls.push_back(msg == platform::WM_DESTROY ? "prev:destroy" : "prev");
  return g_previousResult;
}

class TestSubscriber : public ISubclass {
 public:
  TestSubscriber(std::string name, EMsgResponse response, std::int32_t result = 0)
      : name_(std::move(name)), response_(response), result_(result) {}

  EMsgResponse MsgResponse() const override {
    ++responseReads;
    return response_;
  }
  void MsgResponse(EMsgResponse value) override { response_ = value; }
  std::int32_t WindowProc(WindowHandle hWnd, MessageId iMsg, WParam wParam, LParam lParam) override {
    g_calls.push_back(name_);
    // Copies: the hook may destroy this subscriber.
    const std::int32_t result = result_;
    auto hook = onMessage;
    if (hook) hook(hWnd, iMsg, wParam, lParam);
    return result;
  }

  std::function<void(WindowHandle, MessageId, WParam, LParam)> onMessage;
  mutable int responseReads = 0;

 private:
  std::string name_;
  EMsgResponse response_;
  std::int32_t result_;
};

class RoutingTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    g_calls.clear();
    g_previousResult = 100;
    hwnd_ = platform::CreateWindow({.procedure = LoggingProc});
    ASSERT_NE(hwnd_, 0);
  }


 public:
  // Every property of the window with its value.
  std::map<std::string, std::intptr_t> Registry() const {
    std::map<std::string, std::intptr_t> out;
    for (const auto& name : platform::PropNames(hwnd_)) out[name] = platform::GetProp(hwnd_, name);
    return out;
  }
  std::string Name(const std::string& suffix) const { return std::to_string(hwnd_) + suffix; }

  WindowHandle hwnd_ = 0;
};

}  // namespace corvane::testing

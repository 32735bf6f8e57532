// Creates a window and routes one message through a subscriber, using only
// the installed headers and library.
#include <corvane/msubclass.h>
#include <corvane/platform/message_loop.h>
#include <corvane/platform/window.h>

#include <cstdio>

namespace {
class Counter : public corvane::ISubclass {
 public:
  corvane::EMsgResponse MsgResponse() const override { return corvane::emrConsume; }
  void MsgResponse(corvane::EMsgResponse) override {}
  std::int32_t WindowProc(corvane::WindowHandle, corvane::MessageId, corvane::WParam, corvane::LParam) override {
    return ++count;
  }
  int count = 0;
};
}  // namespace

int main() {
  namespace pf = corvane::platform;
  auto hwnd = pf::CreateWindow();
  Counter counter;
  corvane::MSubclass::AttachMessage(&counter, hwnd, 957);
  std::int32_t result = pf::SendMessage(hwnd, 957, 0, 0);
  corvane::MSubclass::DetachMessage(&counter, hwnd, 957);
  std::printf("routed %d\n", result);
  return result == 1 ? 0 : 1;
}

#include "corvane/msubclass.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/window.h"
#include "msgrouting/registry_entries.h"
#include "msgrouting/subscriber_book.h"

namespace corvane::MSubclass {

using namespace entries;

namespace {

platform::WindowProcedure ProcedureAt(std::intptr_t address) {
  return reinterpret_cast<platform::WindowProcedure>(address);
}

// The subscriber being called, held while its WindowProc runs. The life
// token tells whether the subscriber was destroyed during the call.
struct SubscriberRef {
  ISubclass* subscriber = nullptr;
  std::weak_ptr<char> life;

  bool Alive() const { return subscriber && !life.expired(); }
};

}  // namespace

std::int32_t SubclassWndProc(WindowHandle hWnd, MessageId iMsg, WParam wParam, LParam lParam) {
  const platform::WindowProcedure previous = ProcedureAt(OldWndProc(hWnd));
  if (!previous) return 0;

  if (MessageCount(hWnd, iMsg) < 1) {
    if (iMsg == platform::WM_DESTROY) ReleaseSubclass(hWnd);
    return platform::CallWindowProcedure(previous, hWnd, iMsg, wParam, lParam);
  }

  bool previousCalled = false;
  std::int32_t result = 0;
  SubscriberRef last;

  // Newest subscriber first; the count is read once, so a subscriber that
  // detaches itself only shifts slots already visited.
  const std::int32_t n = MessageCount(hWnd, iMsg);
  for (std::int32_t k = n; k >= 1; --k) {
    auto address = MessageSubscriber(hWnd, iMsg, k);
    if (address == 0) continue;
    auto* subscriber = reinterpret_cast<ISubclass*>(address);
    last = {subscriber, SubscriberBook::Life(subscriber)};

    if (k == 1 && subscriber->MsgResponse() == emrPreprocess && !previousCalled) {
      platform::CallWindowProcedure(previous, hWnd, iMsg, wParam, lParam);
      previousCalled = true;
      // The previous procedure may have destroyed the subscriber.
      if (!last.Alive()) continue;
    }
    result = subscriber->WindowProc(hWnd, iMsg, wParam, lParam);
  }

  if (last.Alive() && last.subscriber->MsgResponse() == emrPostProcess && !previousCalled)
    result = platform::CallWindowProcedure(previous, hWnd, iMsg, wParam, lParam);

  return result;
}

void ReleaseSubclass(WindowHandle hWnd) {
  if (SubclassCount(hWnd) <= 0) return;
  if (OldWndProc(hWnd) != 0) platform::SetWindowProcedure(hWnd, ProcedureAt(OldWndProc(hWnd)));
  WriteOldWndProc(hWnd, 0);
  WriteSubclassCount(hWnd, 0);
}

}  // namespace corvane::MSubclass

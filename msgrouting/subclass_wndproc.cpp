#include "corvane/msubclass.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/window.h"
#include "msgrouting/registry_entries.h"
#include "msgrouting/subscriber_book.h"

namespace corvane::MSubclass {

using namespace entries;

namespace {

// The last subscriber called. A subscriber may be destroyed while the
// message is being handled (inside its own WindowProc, or by the previous
// procedure); it is asked again only if it is still alive.
struct SubscriberRef {
  ISubclass* subscriber = nullptr;
  std::uint64_t deathsSeen = 0;

  void Take(ISubclass* s) {
    subscriber = s;
    deathsSeen = SubscriberBook::Deaths();
  }
  bool Alive() const {
    if (!subscriber) return false;
    return SubscriberBook::Deaths() == deathsSeen || SubscriberBook::IsAlive(subscriber);
  }
};

}  // namespace

std::int32_t SubclassWndProc(WindowHandle hWnd, MessageId iMsg, WParam wParam, LParam lParam) {
  // The registry is read afresh for every message; the names are built once.
  MessageNames names(hWnd, iMsg);
  auto read = [hWnd](std::string_view name) { return platform::GetProp(hWnd, name); };

  const platform::WindowProcedure previous = ProcedureAt(read(names.OldWndProc()));
  if (!previous) return 0;

  if (read(names.MessageCount()) < 1) {
    if (iMsg == platform::WM_DESTROY) ReleaseSubclass(hWnd);
    return platform::CallWindowProcedure(previous, hWnd, iMsg, wParam, lParam);
  }

  bool previousCalled = false;
  std::int32_t result = 0;
  SubscriberRef last;

  // Newest subscriber first; the count is read once, so a subscriber that
  // detaches itself only shifts slots already visited.
  const auto n = static_cast<std::int32_t>(read(names.MessageCount()));
  for (std::int32_t k = n; k >= 1; --k) {
    auto address = read(names.MessageSubscriber(k));
    if (address == 0) continue;
    auto* subscriber = reinterpret_cast<ISubclass*>(address);
    last.Take(subscriber);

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

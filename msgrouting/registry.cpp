#include "corvane/arith.h"
#include "corvane/msubclass.h"
#include "corvane/platform/window.h"
#include "msgrouting/registry_entries.h"
#include "msgrouting/subscriber_book.h"

namespace corvane::MSubclass {

namespace {
thread_local bool t_propertyWriteOk = true;

std::intptr_t AddressOf(ISubclass* iwp) { return reinterpret_cast<std::intptr_t>(iwp); }
std::intptr_t AddressOf(platform::WindowProcedure proc) { return reinterpret_cast<std::intptr_t>(proc); }
bool IsOwnProcessWindow(WindowHandle hWnd) {
  return platform::GetWindowProcessId(hWnd) == platform::GetCurrentProcessId();
}
}  // namespace

bool PropertyWriteOk() { return t_propertyWriteOk; }

namespace entries {

std::intptr_t Read(WindowHandle hWnd, const EntryName& name) { return platform::GetProp(hWnd, name.view()); }

void Write(WindowHandle hWnd, const EntryName& name, std::intptr_t value) {
  t_propertyWriteOk = platform::SetProp(hWnd, name.view(), value);
  if (value == 0) platform::RemoveProp(hWnd, name.view());
}

}  // namespace entries

using namespace entries;

namespace {
// Removes the newest subscriber entry of a message.
void UndoNewestEntry(WindowHandle hWnd, MessageId iMsg) {
  std::int32_t n = MessageCount(hWnd, iMsg);
  WriteMessageSubscriber(hWnd, iMsg, n, 0);
  WriteMessageCount(hWnd, iMsg, arith::Sub(MessageCount(hWnd, iMsg), 1));
}
}  // namespace

void AttachMessage(ISubclass* iwp, WindowHandle hWnd, MessageId iMsg) {
  if (!iwp) RaiseRoutingError(kNoSubscriber);
  if (!platform::IsWindow(hWnd)) RaiseRoutingError(kInvalidWindow);
  if (!IsOwnProcessWindow(hWnd)) RaiseRoutingError(kCantModifyExternalWindow);

  const std::int32_t n = MessageCount(hWnd, iMsg);
  for (std::int32_t i = 1; i <= n; ++i)
    if (MessageSubscriber(hWnd, iMsg, i) == AddressOf(iwp)) RaiseRoutingError(kMessageAlreadyHandled);

  WriteMessageCount(hWnd, iMsg, arith::Add(MessageCount(hWnd, iMsg), 1));
  if (!PropertyWriteOk()) RaiseRoutingError(kRegistryWriteFailed);

  WriteMessageSubscriber(hWnd, iMsg, MessageCount(hWnd, iMsg), AddressOf(iwp));
  if (!PropertyWriteOk()) {
    WriteMessageCount(hWnd, iMsg, arith::Sub(MessageCount(hWnd, iMsg), 1));
    RaiseRoutingError(kRegistryWriteFailed);
  }

  if (SubclassCount(hWnd) == 0) {
    platform::WindowProcedure previous = platform::SetWindowProcedure(hWnd, SubclassWndProc);
    if (!previous) {
      UndoNewestEntry(hWnd, iMsg);
      RaiseRoutingError(kCantSubclassWindow);
    }
    WriteOldWndProc(hWnd, AddressOf(previous));
    if (!PropertyWriteOk()) {
      platform::SetWindowProcedure(hWnd, previous);
      UndoNewestEntry(hWnd, iMsg);
      RaiseRoutingError(kRegistryWriteFailed);
    }
  }

  WriteSubclassCount(hWnd, arith::Add(SubclassCount(hWnd), 1));
  if (PropertyWriteOk()) {
    SubscriberBook::Attached(iwp, hWnd, iMsg);
    return;
  }

  UndoNewestEntry(hWnd, iMsg);
  if (SubclassCount(hWnd) == 0 && OldWndProc(hWnd) != 0) {
    platform::SetWindowProcedure(hWnd, ProcedureAt(OldWndProc(hWnd)));
    WriteOldWndProc(hWnd, 0);
  }
  RaiseRoutingError(kRegistryWriteFailed);
}

void DetachMessage(ISubclass* iwp, WindowHandle hWnd, MessageId iMsg) {
  if (!iwp || !platform::IsWindow(hWnd) || !IsOwnProcessWindow(hWnd)) return;

  const std::int32_t n = MessageCount(hWnd, iMsg);
  if (n <= 0) return;

  std::int32_t found = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    if (MessageSubscriber(hWnd, iMsg, i) == AddressOf(iwp)) {
      found = i;
      break;
    }
  }
  if (found == 0) return;

  for (std::int32_t j = found; j <= n - 1; ++j)
    WriteMessageSubscriber(hWnd, iMsg, j, MessageSubscriber(hWnd, iMsg, j + 1));
  WriteMessageSubscriber(hWnd, iMsg, n, 0);
  WriteMessageCount(hWnd, iMsg, MessageCount(hWnd, iMsg) - 1);

  if (SubclassCount(hWnd) == 1) {
    if (OldWndProc(hWnd) != 0) platform::SetWindowProcedure(hWnd, ProcedureAt(OldWndProc(hWnd)));
    WriteOldWndProc(hWnd, 0);
  }
  WriteSubclassCount(hWnd, SubclassCount(hWnd) - 1);
  SubscriberBook::Detached(iwp, hWnd, iMsg);
}

}  // namespace corvane::MSubclass

/*
 * Checks a client's callback choice once, at open, and later posts messages to the window or
 * thread it names.
 */
#include "platform/wavedev/notify_target.h"

#include "corvane/platform/message_loop.h"
#include "corvane/platform/wave_device.h"
#include "corvane/platform/window.h"

namespace corvane::platform::wavedev {

MMRESULT NotifyTarget::From(std::uintptr_t callback, std::uint32_t openFlags, NotifyTarget& out) {
  const std::uint32_t kind = openFlags & CALLBACK_TYPEMASK;
  if (kind != CALLBACK_NULL && kind != CALLBACK_WINDOW && kind != CALLBACK_THREAD) return MMSYSERR_INVALFLAG;
  // The range test comes before the cast, so IsWindow sees only values within it. A thread id is
  // not checked.
  if (kind == CALLBACK_WINDOW && (callback > 0x7FFFFFFFu || !IsWindow(static_cast<WindowHandle>(callback))))
    return MMSYSERR_INVALPARAM;
  // Written only on success; a refused callback leaves `out` as it was.
  out.kind_ = kind;
  out.target_ = callback;
  return MMSYSERR_NOERROR;
}

void NotifyTarget::Post(MessageId message, WParam wParam, LParam lParam) const {
  // A window or thread that has gone meanwhile simply gets nothing.
  if (kind_ == CALLBACK_WINDOW)
    PostMessage(static_cast<WindowHandle>(target_), message, wParam, lParam);
  else if (kind_ == CALLBACK_THREAD)
    PostThreadMessage(static_cast<ThreadId>(target_), message, wParam, lParam);
}

}  // namespace corvane::platform::wavedev

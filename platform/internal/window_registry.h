// What the message loop needs to know of windows.
#pragma once

#include "corvane/platform/message_loop.h"

namespace corvane::platform::internal {

// The thread that owns a window; false for a window that does not exist.
bool WindowThread(WindowHandle hwnd, ThreadId& thread);

}  // namespace corvane::platform::internal

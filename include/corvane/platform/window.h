// Windows of the platform: 32-bit handles, each owned by the thread that
// created it, a replaceable window procedure, named properties holding
// pointer-sized values, validity and owning process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/types.h"

namespace corvane::platform {

using WindowProcedure = std::int32_t (*)(WindowHandle, MessageId, WParam, LParam);

// The default procedure: does nothing and returns 0.
std::int32_t DefWindowProcedure(WindowHandle hwnd, MessageId msg, WParam wParam, LParam lParam);

struct WindowOptions {
  WindowProcedure procedure = DefWindowProcedure;
  // Tests make windows that belong to another process with this.
  bool foreignProcess = false;
};

WindowHandle CreateWindow(const WindowOptions& options = {});
// Sends WM_DESTROY through the current procedure, then the window goes:
// posts to it fail and its queued messages are dropped.
bool DestroyWindow(WindowHandle hwnd);
bool IsWindow(WindowHandle hwnd);

std::uint32_t GetCurrentProcessId();
// The process owning the window's thread; 0 for a window that does not exist.
std::uint32_t GetWindowProcessId(WindowHandle hwnd);

// Replaces the window's procedure and returns the previous one; nullptr on
// failure (no such window, or a null procedure).
WindowProcedure SetWindowProcedure(WindowHandle hwnd, WindowProcedure proc);
WindowProcedure GetWindowProcedure(WindowHandle hwnd);
std::int32_t CallWindowProcedure(WindowProcedure proc, WindowHandle hwnd, MessageId msg, WParam wParam,
                                 LParam lParam);

// Named properties. Get of an absent name gives 0. Set fails (false) for a
// window that does not exist. Properties are the window thread's: only that
// thread reads and writes them.
bool SetProp(WindowHandle hwnd, std::string_view name, std::intptr_t value);
std::intptr_t GetProp(WindowHandle hwnd, std::string_view name);
std::intptr_t RemoveProp(WindowHandle hwnd, std::string_view name);
// Number of properties the window carries (for diagnostics and tests).
std::size_t PropCount(WindowHandle hwnd);
std::vector<std::string> PropNames(WindowHandle hwnd);  // sorted

// Destroys every window: tests call this between cases.
void ResetWindows();

}  // namespace corvane::platform

#include "corvane/platform/window.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "corvane/platform/message_loop.h"
#include "internal/prop_map.h"
#include "internal/window_registry.h"
#include "platform/internal/fault_check.h"
#include "platform/internal/handle_table.h"

namespace corvane::platform {

namespace {

struct Window {
  WindowHandle handle = 0;
  ThreadId owner = 0;
  std::uint32_t process = 0;
  WindowProcedure procedure = DefWindowProcedure;
  bool destroying = false;
  internal::PropMap props;
};

HandleTable<Window> g_windows;
// Bumped whenever a window goes, so that a thread's cached look-up of its
// last window is known to be stale.
std::atomic<std::uint64_t> g_windowEpoch{1};

struct LookupCache {
  WindowHandle handle = 0;
  Window* window = nullptr;
  std::uint64_t epoch = 0;
};
// Initial-exec TLS: the cache is read on every property access, and the
// general-dynamic model would cost a call per access in a shared library.
[[gnu::tls_model("initial-exec")]] thread_local LookupCache t_cache;

std::shared_ptr<Window> Find(WindowHandle hwnd) {
  if (hwnd <= 0) return nullptr;
  return g_windows.Get(static_cast<std::uint32_t>(hwnd));
}

Window* FindOwnSlow(WindowHandle hwnd, std::uint64_t epoch) {
  auto w = Find(hwnd);
  if (!w || w->owner != CurrentThreadId()) return nullptr;
  t_cache = {hwnd, w.get(), epoch};
  return w.get();
}

// Look-up for the window's own thread, which alone reads and writes its
// properties and procedure. The cache of the thread's last window spares the
// table's lock on the hot path of message dispatch.
inline Window* FindOwn(WindowHandle hwnd) {
  std::uint64_t epoch = g_windowEpoch.load(std::memory_order_acquire);
  if (t_cache.handle == hwnd && t_cache.epoch == epoch && hwnd != 0) [[likely]]
    return t_cache.window;
  return FindOwnSlow(hwnd, epoch);
}

}  // namespace

namespace internal {
bool WindowThread(WindowHandle hwnd, ThreadId& thread) {
  auto w = Find(hwnd);
  if (!w || w->destroying) return false;
  thread = w->owner;
  return true;
}
}  // namespace internal

std::int32_t DefWindowProcedure(WindowHandle, MessageId, WParam, LParam) { return 0; }

WindowHandle CreateWindow(const WindowOptions& options) {
  if (faults::Check("CreateWindow")) return 0;
  auto w = std::make_shared<Window>();
  w->owner = CurrentThreadId();
  w->process = options.foreignProcess ? GetCurrentProcessId() + 1 : GetCurrentProcessId();
  w->procedure = options.procedure ? options.procedure : DefWindowProcedure;
  Window* raw = w.get();
  auto h = static_cast<WindowHandle>(g_windows.Add(std::move(w)));
  raw->handle = h;
  return h;
}

bool DestroyWindow(WindowHandle hwnd) {
  auto w = Find(hwnd);
  if (!w || w->owner != CurrentThreadId() || w->destroying) return false;
  // The window still exists while its procedure handles WM_DESTROY.
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  w->destroying = true;
  g_windows.Remove(static_cast<std::uint32_t>(hwnd));
  g_windowEpoch.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

bool IsWindow(WindowHandle hwnd) {
  auto w = Find(hwnd);
  return w && !w->destroying;
}

std::uint32_t GetCurrentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

std::uint32_t GetWindowProcessId(WindowHandle hwnd) {
  auto w = Find(hwnd);
  return w ? w->process : 0;
}

WindowProcedure SetWindowProcedure(WindowHandle hwnd, WindowProcedure proc) {
  if (faults::Check("SetWindowProcedure")) return nullptr;
  Window* w = FindOwn(hwnd);
  if (!w || !proc) return nullptr;
  WindowProcedure previous = w->procedure;
  w->procedure = proc;
  return previous;
}

WindowProcedure GetWindowProcedure(WindowHandle hwnd) {
  Window* w = FindOwn(hwnd);
  return w ? w->procedure : nullptr;
}

std::int32_t CallWindowProcedure(WindowProcedure proc, WindowHandle hwnd, MessageId msg, WParam wParam,
                                 LParam lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

bool SetProp(WindowHandle hwnd, std::string_view name, std::intptr_t value) {
  if (faults::Check("SetProp")) return false;
  Window* w = FindOwn(hwnd);
  if (!w) return false;
  w->props.Set(name, value);
  return true;
}

std::intptr_t GetProp(WindowHandle hwnd, std::string_view name) {
  Window* w = FindOwn(hwnd);
  if (!w) return 0;
  const std::intptr_t* v = w->props.Find(name);
  return v ? *v : 0;
}

std::intptr_t RemoveProp(WindowHandle hwnd, std::string_view name) {
  Window* w = FindOwn(hwnd);
  if (!w) return 0;
  const std::intptr_t* v = w->props.Find(name);
  if (!v) return 0;
  std::intptr_t value = *v;
  w->props.Erase(name);
  return value;
}

std::size_t PropCount(WindowHandle hwnd) {
  Window* w = FindOwn(hwnd);
  return w ? w->props.Size() : 0;
}

std::vector<std::string> PropNames(WindowHandle hwnd) {
  std::vector<std::string> names;
  if (Window* w = FindOwn(hwnd))
    w->props.ForEach([&](const std::string& name, std::intptr_t) { names.push_back(name); });
  std::sort(names.begin(), names.end());
  return names;
}

void ResetWindows() {
  g_windows.Clear();
  g_windowEpoch.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace corvane::platform

#include "corvane/platform/window.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>

#include "corvane/platform/faults.h"
#include "corvane/platform/handle_table.h"
#include "corvane/platform/message_loop.h"
#include "internal/window_registry.h"

namespace corvane::platform {

namespace {

// FNV-1a: property names are short, and this hash costs a few cycles per
// byte, which keeps a look-up by name cheap enough for every message.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
      h ^= c;
      h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
  }
};

struct Window {
  WindowHandle handle = 0;
  ThreadId owner = 0;
  std::uint32_t process = 0;
  WindowProcedure procedure = DefWindowProcedure;
  bool destroying = false;
  std::unordered_map<std::string, std::intptr_t, NameHash, std::equal_to<>> props;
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
thread_local LookupCache t_cache;

std::shared_ptr<Window> Find(WindowHandle hwnd) {
  if (hwnd <= 0) return nullptr;
  return g_windows.Get(static_cast<std::uint32_t>(hwnd));
}

// Look-up for the window's own thread, which alone reads and writes its
// properties and procedure. The cache spares the table's lock on the hot
// path of message dispatch.
Window* FindOwn(WindowHandle hwnd) {
  std::uint64_t epoch = g_windowEpoch.load(std::memory_order_acquire);
  if (t_cache.handle == hwnd && t_cache.epoch == epoch && hwnd != 0) return t_cache.window;
  auto w = Find(hwnd);
  if (!w || w->owner != CurrentThreadId()) return nullptr;
  t_cache = {hwnd, w.get(), epoch};
  return w.get();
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
  auto it = w->props.find(name);
  if (it != w->props.end()) {
    it->second = value;
  } else {
    w->props.emplace(std::string(name), value);
  }
  return true;
}

std::intptr_t GetProp(WindowHandle hwnd, std::string_view name) {
  Window* w = FindOwn(hwnd);
  if (!w) return 0;
  auto it = w->props.find(name);
  return it == w->props.end() ? 0 : it->second;
}

std::intptr_t RemoveProp(WindowHandle hwnd, std::string_view name) {
  Window* w = FindOwn(hwnd);
  if (!w) return 0;
  auto it = w->props.find(name);
  if (it == w->props.end()) return 0;
  std::intptr_t value = it->second;
  w->props.erase(it);
  return value;
}

std::size_t PropCount(WindowHandle hwnd) {
  Window* w = FindOwn(hwnd);
  return w ? w->props.size() : 0;
}

std::vector<std::string> PropNames(WindowHandle hwnd) {
  std::vector<std::string> names;
  if (Window* w = FindOwn(hwnd))
    for (const auto& [name, value] : w->props) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

void ResetWindows() {
  g_windows.Clear();
  g_windowEpoch.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace corvane::platform

#include "platform/sip/libre/libre_runtime.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "platform/internal/thread_queue.h"

// Last: the stack's headers define macros of their own.
#include <re.h>
#define DEBUG_MODULE "corvane"
#define DEBUG_LEVEL 0
#include <re_dbg.h>

namespace corvane::platform::sip {

namespace {

// Sockets the stack may watch: two per call's media plus signalling, for a
// few thousand calls.
constexpr rlim_t kWantedSockets = 65536;

std::mutex g_mutex;
bool g_initialised = false;
int g_maxSockets = 0;
std::weak_ptr<StackThread> g_current;  // guarded by g_mutex

// Raises the process's soft descriptor limit as far as the hard limit and
// kWantedSockets allow, and returns the limit in force.
int RaiseDescriptorLimit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024;
  rlim_t wanted = kWantedSockets;
  if (lim.rlim_max != RLIM_INFINITY) wanted = std::min(wanted, lim.rlim_max);
  if (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur < wanted) {
    rlimit raised = lim;
    raised.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  rlim_t cur = lim.rlim_cur == RLIM_INFINITY ? kWantedSockets : lim.rlim_cur;
  return static_cast<int>(std::min<rlim_t>(cur, kWantedSockets));
}

// Once per process, before the stack opens its first socket: the stack's
// descriptor table is sized on first use and never grows.
int InitialiseOnce() {
  if (g_initialised) return 0;
  if (int err = libre_init()) return err;
  // The library writes no log: the stack's own diagnostics stay quiet.
  dbg_init(DBG_EMERG, DBG_NONE);
  g_maxSockets = RaiseDescriptorLimit();
  if (int err = fd_setsize(g_maxSockets)) {
    libre_close();
    return err;
  }
  g_initialised = true;
  return 0;
}

// The thread's blocking wait inside the stack's loop: a timer at the
// deadline and a message queue that other threads push to end it.
class StackWaiter final : public internal::LoopWaiter {
 public:
  static std::shared_ptr<StackWaiter> Create(int& err) {
    auto w = std::shared_ptr<StackWaiter>(new StackWaiter());
    err = mqueue_alloc(&w->wakeQueue_, &StackWaiter::OnWake, w.get());
    if (err) return nullptr;
    return w;
  }
  ~StackWaiter() override {
    tmr_cancel(&deadline_);
    mem_deref(wakeQueue_);
  }

  void Wait(std::optional<TimePoint> until) override {
    if (inStackLoop_) {
      // Someone runs a loop from inside a stack callback: the stack cannot
      // poll again from there, so this wait only sees posts and deadlines.
      WaitNested(until);
      return;
    }
    if (until) {
      const Duration left = *until - Clock::Now();
      if (left <= Duration{0}) return;
      const auto ms = static_cast<std::uint64_t>((left.count() + 999) / 1000);
      tmr_start(&deadline_, std::max<std::uint64_t>(ms, 1), &StackWaiter::OnDeadline, this);
    }
    inStackLoop_ = true;
    (void)re_main(nullptr);
    inStackLoop_ = false;
    tmr_cancel(&deadline_);
  }

  void Wake() override {
    {
      std::lock_guard lock(nestedMutex_);
      nestedWoken_ = true;
    }
    nestedWake_.notify_all();
    (void)mqueue_push(wakeQueue_, 0, nullptr);
  }

 private:
  StackWaiter() { tmr_init(&deadline_); }

  static void OnWake(int, void*, void*) { re_cancel(); }
  static void OnDeadline(void*) { re_cancel(); }

  void WaitNested(std::optional<TimePoint> until) {
    std::unique_lock lock(nestedMutex_);
    auto woken = [this] { return nestedWoken_; };
    if (until)
      nestedWake_.wait_for(lock, std::chrono::microseconds(std::max<std::int64_t>((*until - Clock::Now()).count(), 0)),
                           woken);
    else
      nestedWake_.wait(lock, woken);
    nestedWoken_ = false;
  }

  struct mqueue* wakeQueue_ = nullptr;
  struct tmr deadline_{};
  bool inStackLoop_ = false;
  std::mutex nestedMutex_;
  std::condition_variable nestedWake_;
  bool nestedWoken_ = false;
};

}  // namespace

int StackThread::Attach(std::shared_ptr<StackThread>& out) {
  std::lock_guard lock(g_mutex);
  const ThreadId me = CurrentThreadId();
  if (auto current = g_current.lock()) {
    if (current->thread_ != me) return EBUSY;
    out = std::move(current);
    return 0;
  }
  if (int err = InitialiseOnce()) return err;
  int err = 0;
  auto waiter = StackWaiter::Create(err);
  if (!waiter) return err ? err : ENOMEM;
  auto st = std::shared_ptr<StackThread>(new StackThread());
  st->thread_ = me;
  g_current = st;
  internal::SetLoopWaiter(me, std::move(waiter));
  out = std::move(st);
  return 0;
}

StackThread::~StackThread() { internal::SetLoopWaiter(thread_, nullptr); }

int StackThread::maxSockets() const {
  std::lock_guard lock(g_mutex);
  return g_maxSockets;
}

}  // namespace corvane::platform::sip

#include "platform/sip/libre/libre_runtime.h"

#include <sys/resource.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "platform/internal/real_deadline.h"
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

}  // namespace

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

namespace {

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

// The thread's blocking wait inside the stack's loop: a timer descriptor
// set to the deadline and a message queue that other threads push to end
// it. The descriptor, not one of the stack's own timers, keeps the loop's
// deadline apart from the stack's.
class StackWaiter final : public internal::LoopWaiter {
 public:
  static std::shared_ptr<StackWaiter> Create(int& err) {
    auto w = std::shared_ptr<StackWaiter>(new StackWaiter());
    err = mqueue_alloc(&w->wakeQueue_, &StackWaiter::OnWake, w.get());
    if (err) return nullptr;
    w->deadline_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (w->deadline_ < 0) {
      err = errno;
      return nullptr;
    }
    err = fd_listen(w->deadline_, FD_READ, &StackWaiter::OnDeadline, w.get());
    if (err) return nullptr;
    return w;
  }
  ~StackWaiter() override {
    if (deadline_ >= 0) {
      fd_close(deadline_);
      close(deadline_);
    }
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
      if (*until <= Clock::Now()) return;
      // Without its deadline the wait could outlast it: the caller's loop
      // comes back instead.
      if (!Arm(std::chrono::duration_cast<std::chrono::nanoseconds>(internal::RealDeadline(*until).time_since_epoch())))
        return;
    } else {
      Arm(std::chrono::nanoseconds{0});
    }
    inStackLoop_ = true;
    (void)re_main(nullptr);
    inStackLoop_ = false;
    // The descriptor stays set: the next wait sets it again, and a deadline
    // that passes meanwhile only ends that wait early.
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
  StackWaiter() = default;

  // Sets the descriptor to go off at `at` on the steady clock, or never
  // (zero); unchanged when it is already so. False when it cannot be set.
  bool Arm(std::chrono::nanoseconds at) {
    if (at == armedAt_) return true;
    itimerspec due{};
    due.it_value.tv_sec = static_cast<time_t>(at.count() / 1000000000);
    due.it_value.tv_nsec = static_cast<long>(at.count() % 1000000000);
    if (timerfd_settime(deadline_, TFD_TIMER_ABSTIME, &due, nullptr) != 0) return false;
    armedAt_ = at;
    return true;
  }

  static void OnWake(int, void*, void*) { re_cancel(); }
  static void OnDeadline(int, void* arg) {
    auto* self = static_cast<StackWaiter*>(arg);
    std::uint64_t expirations = 0;
    (void)!read(self->deadline_, &expirations, sizeof expirations);
    self->armedAt_ = std::chrono::nanoseconds{0};
    re_cancel();
  }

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
  int deadline_ = -1;
  std::chrono::nanoseconds armedAt_{0};  // zero: not set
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

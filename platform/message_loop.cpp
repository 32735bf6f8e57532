/*
 * Gives each thread a queue of messages, tasks and timed events, and the loops that drain it.
 * Posting finds the target thread's queue, adds the item under the queue's mutex and wakes the
 * thread; GetMessage, PeekMessage and RunUntil then take items off on the owning thread through
 * NextMessage. When nothing is ready, a virtual clock jumps to the next event, while a real one
 * waits in WaitReal. Window timers are events that post WM_TIMER and schedule themselves again.
 * ResetMessageQueues discards the queues, and threads notice through a generation counter.
 */
#include "corvane/platform/message_loop.h"

#include <atomic>
#include <optional>
#include <unordered_map>

#include "corvane/platform/mmsystem.h"
#include "corvane/platform/window.h"
#include "internal/real_deadline.h"
#include "internal/thread_queue.h"
#include "internal/window_registry.h"
#include "platform/internal/fault_check.h"

namespace corvane::platform {

namespace internal {
namespace {

// Guards the three maps below. RunDueEvents takes it while holding a queue's mutex, so code that
// holds it must not lock a queue, or the two can deadlock.
std::mutex g_registryMutex;
std::unordered_map<ThreadId, std::shared_ptr<ThreadQueue>> g_queues;
// Holds the thread and due time for a token. Due time and token form the key in the queue's
// events, which is how CancelEvent finds an entry.
std::unordered_map<EventToken, std::pair<ThreadId, TimePoint>> g_eventIndex;
std::unordered_map<ThreadId, std::shared_ptr<LoopWaiter>> g_waiters;
std::atomic<ThreadId> g_nextThreadId{1};
std::atomic<EventToken> g_nextToken{1};
// A thread whose t_queueGeneration differs from this holds a queue from before a reset and must
// fetch a new one.
std::atomic<std::uint64_t> g_resetGeneration{0};

thread_local ThreadId t_threadId = 0;
thread_local std::shared_ptr<ThreadQueue> t_queue;
thread_local std::uint64_t t_queueGeneration = 0;

// Under g_registryMutex.
std::shared_ptr<ThreadQueue> NewQueue(ThreadId thread) {
  auto q = std::make_shared<ThreadQueue>();
  q->id = thread;
  if (auto it = g_waiters.find(thread); it != g_waiters.end()) q->waiter = it->second;
  return q;
}

}  // namespace

// A null waiter removes the current one. The waiter is also kept by thread id, so a queue created
// later, or again after a reset, picks it up in NewQueue.
void SetLoopWaiter(ThreadId thread, std::shared_ptr<LoopWaiter> waiter) {
  std::shared_ptr<ThreadQueue> q;
  {
    std::lock_guard lock(g_registryMutex);
    if (waiter)
      g_waiters[thread] = waiter;
    else
      g_waiters.erase(thread);
    if (auto it = g_queues.find(thread); it != g_queues.end()) q = it->second;
  }
  if (!q) return;
  std::shared_ptr<LoopWaiter> armed;
  {
    std::lock_guard lock(q->mutex);
    // A thread still waiting through the old waiter is woken so that its
    // next wait uses the new one.
    if (q->waiterArmed) armed = q->waiter;
    q->waiterArmed = false;
    q->waiter = std::move(waiter);
  }
  if (armed) armed->Wake();
  // Reaches a thread that is blocked on the condition variable because it had no waiter.
  q->wake.notify_all();
}

// The caller must hold q.mutex, and calls Wake after releasing it. Clearing the flag means several
// posts during one wait wake the waiter once.
std::shared_ptr<LoopWaiter> TakeArmedWaiter(ThreadQueue& q) {
  if (!q.waiterArmed) return nullptr;
  q.waiterArmed = false;
  return q.waiter;
}

std::shared_ptr<ThreadQueue> CurrentQueue() {
  CurrentThreadId();  // gives the thread its id on first use
  if (!t_queue || t_queueGeneration != g_resetGeneration.load(std::memory_order_acquire)) {
    std::lock_guard lock(g_registryMutex);
    auto& q = g_queues[t_threadId];
    if (!q) q = NewQueue(t_threadId);
    t_queue = q;
    // Read under the registry mutex, which a reset also holds while it raises the value, so the
    // queue and its generation match.
    t_queueGeneration = g_resetGeneration.load(std::memory_order_acquire);
  }
  return t_queue;
}

std::shared_ptr<ThreadQueue> QueueOf(ThreadId thread) {
  if (thread == CurrentThreadId()) return CurrentQueue();
  // Ids are given out in sequence from 1: with threads 1 and 2 known the next id is 3, so 3 and
  // above are refused.
  if (thread == 0 || thread >= g_nextThreadId.load()) return nullptr;
  // A thread that has not used its queue since the last reset gets it now,
  // so posts to it are kept until it runs its loop.
  std::lock_guard lock(g_registryMutex);
  auto& q = g_queues[thread];
  if (!q) q = NewQueue(thread);
  return q;
}

namespace {

EventToken AddEvent(const std::shared_ptr<ThreadQueue>& q, TimePoint due, std::function<void()> fn) {
  // Tokens increase, so events with equal due times are ordered by token: 5 runs before 6.
  EventToken token = g_nextToken.fetch_add(1);
  std::shared_ptr<LoopWaiter> waiter;
  {
    std::lock_guard lock(q->mutex);
    q->events.emplace(std::make_pair(due, token), std::move(fn));
    waiter = TakeArmedWaiter(*q);
  }
  if (waiter) waiter->Wake();
  {
    std::lock_guard lock(g_registryMutex);
    g_eventIndex[token] = {q->id, due};
  }
  q->wake.notify_all();
  return token;
}

// Runs every event of the queue that is due now, in order.
bool RunDueEvents(ThreadQueue& q) {
  bool ran = false;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(q.mutex);
      // The clock is read again on each pass, so events that fall due while others run are
      // included.
      if (q.events.empty() || q.events.begin()->first.first > Clock::Now()) break;
      auto it = q.events.begin();
      EventToken token = it->first.second;
      fn = std::move(it->second);
      q.events.erase(it);
      // The index entry goes with the event, so cancelling an event that has started returns
      // false.
      std::lock_guard rlock(g_registryMutex);
      g_eventIndex.erase(token);
    }
    // Runs with no lock held, because the function may schedule or cancel events itself.
    fn();
    ran = true;
  }
  return ran;
}

// Runs tasks and due events until a message turns up (returned) or the
// queue is empty (false). With remove false a message stays queued. Only the
// queue's own thread takes items off it, so the front item seen under the
// lock is still the front when it is taken.
bool NextMessage(ThreadQueue& q, Message& out, bool remove) {
  for (;;) {
    RunDueEvents(q);
    std::function<void()> task;
    {
      std::lock_guard lock(q.mutex);
      // Device notifications go ahead of everything in items, including tasks posted earlier.
      if (!q.deviceNotifications.empty()) {
        out = q.deviceNotifications.front();
        if (remove) q.deviceNotifications.pop_front();
        return true;
      }
      if (q.items.empty()) return false;
      if (auto* m = std::get_if<Message>(&q.items.front())) {
        out = *m;
        if (remove) q.items.pop_front();
        return true;
      }
      // Tasks in front of a message are run and removed even when remove is false; that flag
      // applies to messages.
      task = std::move(std::get<std::function<void()>>(q.items.front()));
      q.items.pop_front();
    }
    task();  // outside the lock: a task may post
  }
}

std::optional<TimePoint> NextDue(ThreadQueue& q) {
  std::lock_guard lock(q.mutex);
  if (q.events.empty()) return std::nullopt;
  return q.events.begin()->first.first;
}

// Waits in real time until something is posted, an event falls due or the
// deadline passes.
void WaitReal(ThreadQueue& q, std::optional<TimePoint> deadline) {
  std::unique_lock lock(q.mutex);
  // Checked under the mutex that posting takes, so an item added since the caller last looked is
  // not slept through.
  if (!q.items.empty() || !q.deviceNotifications.empty() || q.quit) return;
  std::optional<TimePoint> until = deadline;
  if (!q.events.empty()) {
    TimePoint due = q.events.begin()->first.first;
    // The earlier time wins: with a deadline in 100 ms and an event in 40 ms, the wait ends after
    // 40 ms and the caller's loop runs the event.
    if (!until || due < *until) until = due;
  }
  if (until && *until <= Clock::Now()) return;
  if (q.waiter) {
    std::shared_ptr<LoopWaiter> waiter = q.waiter;
    // Set before unlocking, so a post from here on sees the flag and wakes the waiter. The wait
    // itself must be unlocked, or nobody could post.
    q.waiterArmed = true;
    lock.unlock();
    waiter->Wait(until);
    lock.lock();
    q.waiterArmed = false;
    return;
  }
  if (until) {
    q.wake.wait_until(lock, RealDeadline(*until));
  } else {
    // An early wakeup does no harm, since the callers loop and look at the queue again.
    q.wake.wait(lock);
  }
}

}  // namespace
}  // namespace internal

using internal::CurrentQueue;
using internal::QueueOf;
using internal::ThreadQueue;

ThreadId CurrentThreadId() {
  if (internal::t_threadId == 0) internal::t_threadId = internal::g_nextThreadId.fetch_add(1);
  return internal::t_threadId;
}

namespace {
bool Enqueue(ThreadId thread, std::variant<Message, std::function<void()>> item) {
  auto q = QueueOf(thread);
  if (!q) return false;
  std::shared_ptr<internal::LoopWaiter> waiter;
  {
    std::lock_guard lock(q->mutex);
    const auto* message = std::get_if<Message>(&item);
    // Messages in this range get their own queue, which NextMessage empties first.
    if (message != nullptr && message->message >= MM_WOM_OPEN && message->message <= MM_WIM_DATA)
      q->deviceNotifications.push_back(*message);
    else
      q->items.push_back(std::move(item));
    waiter = internal::TakeArmedWaiter(*q);
  }
  q->wake.notify_all();
  if (waiter) waiter->Wake();
  return true;
}
}  // namespace

bool PostMessage(WindowHandle hwnd, MessageId msg, WParam wParam, LParam lParam) {
  if (faults::Check("PostMessage")) return false;
  ThreadId thread = 0;
  if (!internal::WindowThread(hwnd, thread)) return false;
  return Enqueue(thread, Message{hwnd, msg, wParam, lParam});
}

bool PostThreadMessage(ThreadId thread, MessageId msg, WParam wParam, LParam lParam) {
  if (faults::Check("PostThreadMessage")) return false;
  // The window handle is 0, which DispatchMessage ignores, so the receiver must handle the message
  // itself after GetMessage or PeekMessage.
  return Enqueue(thread, Message{0, msg, wParam, lParam});
}

bool PostTask(ThreadId thread, std::function<void()> task) { return Enqueue(thread, std::move(task)); }

void PostQuitMessage(std::int32_t) {
  auto q = CurrentQueue();
  std::shared_ptr<internal::LoopWaiter> waiter;
  {
    std::lock_guard lock(q->mutex);
    // A flag rather than a queued item: the next GetMessage on this thread returns false even if
    // messages are waiting. The exit code is dropped.
    q->quit = true;
    waiter = internal::TakeArmedWaiter(*q);
  }
  q->wake.notify_all();
  if (waiter) waiter->Wake();
}

// Calls the window procedure directly on the calling thread, bypassing the queue; returns 0 when
// there is none.
std::int32_t SendMessage(WindowHandle hwnd, MessageId msg, WParam wParam, LParam lParam) {
  WindowProcedure proc = GetWindowProcedure(hwnd);
  if (!proc) return 0;
  return proc(hwnd, msg, wParam, lParam);
}

bool PeekMessage(Message& out, bool remove) { return internal::NextMessage(*CurrentQueue(), out, remove); }

bool GetMessage(Message& out) {
  auto q = CurrentQueue();
  for (;;) {
    {
      std::lock_guard lock(q->mutex);
      if (q->quit) {
        // Cleared when reported, so one PostQuitMessage ends one loop.
        q->quit = false;
        return false;
      }
    }
    if (internal::NextMessage(*q, out, true)) return true;
    if (Clock::IsVirtual()) {
      // Nothing is queued: move virtual time to the next event. With no
      // event left nothing can ever arrive, so the loop ends as if told to
      // quit rather than hang.
      auto due = internal::NextDue(*q);
      if (!due) return false;
      Clock::AdvanceVirtualTo(*due);
    } else {
      internal::WaitReal(*q, std::nullopt);
    }
  }
}

std::int32_t DispatchMessage(const Message& msg) {
  if (msg.hwnd == 0) return 0;
  return SendMessage(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

void ProcessPendingMessages() {
  auto q = CurrentQueue();
  Message m;
  while (internal::NextMessage(*q, m, true)) DispatchMessage(m);
}

// Drains the queue, then tests done before the deadline, so work that finishes exactly at the
// deadline still counts. A zero timeout makes one such pass, and an empty done runs the full time.
bool RunUntil(const std::function<bool()>& done, Duration timeout) {
  auto q = CurrentQueue();
  const TimePoint deadline = Clock::Now() + timeout;
  for (;;) {
    ProcessPendingMessages();
    if (done && done()) return true;
    if (Clock::Now() >= deadline) return false;
    if (Clock::IsVirtual()) {
      auto due = internal::NextDue(*q);
      // With a deadline at 100 ms and events at 30 and 120, the clock goes to 30, then to 100, and
      // the later event stays queued.
      if (due && *due <= deadline) {
        Clock::AdvanceVirtualTo(*due);
      } else {
        Clock::AdvanceVirtualTo(deadline);
      }
    } else {
      internal::WaitReal(*q, deadline);
    }
  }
}

void RunFor(Duration span) { RunUntil(nullptr, span); }

EventToken ScheduleAt(TimePoint due, std::function<void()> fn) {
  return internal::AddEvent(CurrentQueue(), due, std::move(fn));
}

EventToken ScheduleAfter(Duration delay, std::function<void()> fn) {
  return ScheduleAt(Clock::Now() + delay, std::move(fn));
}

EventToken ScheduleOnThread(ThreadId thread, TimePoint due, std::function<void()> fn) {
  auto q = QueueOf(thread);
  // Tokens start at 1, so 0 can mean that nothing was scheduled.
  if (!q) return 0;
  return internal::AddEvent(q, due, std::move(fn));
}

bool CancelEvent(EventToken token) {
  std::pair<ThreadId, TimePoint> where;
  {
    std::lock_guard lock(internal::g_registryMutex);
    auto it = internal::g_eventIndex.find(token);
    if (it == internal::g_eventIndex.end()) return false;
    where = it->second;
    internal::g_eventIndex.erase(it);
  }
  // If a reset came in between, this is a fresh queue without the event, and the lookup below
  // returns false.
  auto q = QueueOf(where.first);
  if (!q) return false;
  std::function<void()> doomed;  // released outside the lock
  std::lock_guard lock(q->mutex);
  auto it = q->events.find({where.second, token});
  if (it == q->events.end()) return false;
  doomed = std::move(it->second);
  q->events.erase(it);
  return true;
}

namespace {
struct TimerKey {
  WindowHandle hwnd;
  std::uintptr_t id;
  bool operator==(const TimerKey&) const = default;
};
struct TimerKeyHash {
  std::size_t operator()(const TimerKey& k) const noexcept {
    // The handle fills the upper 32 bits: handle 2 with id 5 gives 0x200000005. The cast to 32
    // bits keeps a negative handle from spreading its sign into the upper half.
    return std::hash<std::uint64_t>()((std::uint64_t(std::uint32_t(k.hwnd)) << 32) ^ k.id);
  }
};
std::mutex g_timerMutex;
// A key is present while its timer is active. The value is the token of its next event, or 0 until
// SetTimer has armed it.
std::unordered_map<TimerKey, EventToken, TimerKeyHash> g_timers;

void ArmTimer(TimerKey key, std::uint32_t periodMs, TimePoint due) {
  ThreadId thread = 0;
  if (!internal::WindowThread(key.hwnd, thread)) return;
  EventToken token = ScheduleOnThread(thread, due, [key, periodMs, due] {
    {
      std::lock_guard lock(g_timerMutex);
      // KillTimer and a reset remove the key, which ends the chain here.
      if (!g_timers.count(key)) return;
    }
    // A failed post, for example because the window no longer exists, ends the timer.
    if (!PostMessage(key.hwnd, WM_TIMER, key.id, 0)) {
      std::lock_guard lock(g_timerMutex);
      g_timers.erase(key);
      return;
    }
    // Counts from the planned time, not from now, so delays do not add up: a 50 ms timer due at
    // 100 that runs at 107 is next due at 150.
    ArmTimer(key, periodMs, due + std::chrono::milliseconds(periodMs));
  });
  std::lock_guard lock(g_timerMutex);
  g_timers[key] = token;
}
}  // namespace

bool SetTimer(WindowHandle hwnd, std::uintptr_t id, std::uint32_t periodMs) {
  if (faults::Check("SetTimer")) return false;
  if (!IsWindow(hwnd)) return false;
  // Setting an active timer again replaces it and restarts its period.
  KillTimer(hwnd, id);
  // With a period of 0 the event would be due again at once and RunDueEvents would not return.
  if (periodMs == 0) periodMs = 1;
  TimerKey key{hwnd, id};
  {
    std::lock_guard lock(g_timerMutex);
    // The key must exist before the event can run, because the callback stops when it finds none.
    g_timers[key] = 0;
  }
  ArmTimer(key, periodMs, Clock::Now() + std::chrono::milliseconds(periodMs));
  return true;
}

bool KillTimer(WindowHandle hwnd, std::uintptr_t id) {
  EventToken token;
  {
    std::lock_guard lock(g_timerMutex);
    auto it = g_timers.find({hwnd, id});
    if (it == g_timers.end()) return false;
    token = it->second;
    g_timers.erase(it);
  }
  // Stops the next event; a WM_TIMER already posted stays in the queue.
  CancelEvent(token);
  return true;
}

void ResetMessageQueues() {
  // Takes the old queues so that their pending functions are destroyed after the locks are
  // released.
  std::unordered_map<ThreadId, std::shared_ptr<ThreadQueue>> doomed;
  {
    std::lock_guard lock(g_timerMutex);
    g_timers.clear();
  }
  {
    std::lock_guard lock(internal::g_registryMutex);
    doomed.swap(internal::g_queues);
    internal::g_eventIndex.clear();
    internal::g_resetGeneration.fetch_add(1, std::memory_order_acq_rel);
  }
  // Drops this thread's cached queue; other threads replace theirs at their next CurrentQueue
  // call.
  internal::t_queue.reset();
}

}  // namespace corvane::platform

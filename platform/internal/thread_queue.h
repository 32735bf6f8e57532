// The queue of one thread: posted messages and tasks in order, and the
// thread's timed events ordered by due time and scheduling order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "corvane/platform/message_loop.h"

namespace corvane::platform::internal {

// Replaces a thread's blocking wait: a library with a loop of its own (the
// SIP stack) waits there, so its sockets and timers are served on the thread
// while the thread's loop has nothing to do.
class LoopWaiter {
 public:
  virtual ~LoopWaiter() = default;
  // Waits until Wake is called or `until` (platform time) has passed;
  // without a deadline, until Wake. Runs on the waiting thread, unlocked.
  virtual void Wait(std::optional<TimePoint> until) = 0;
  // Ends the current or next Wait. Safe from any thread; the queue calls it
  // at most once per Wait.
  virtual void Wake() = 0;
};

// Makes `thread`'s loop wait through `waiter` (nullptr: its own condition
// variable again). Kept across ResetMessageQueues.
void SetLoopWaiter(ThreadId thread, std::shared_ptr<LoopWaiter> waiter);

struct ThreadQueue {
  ThreadId id = 0;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::variant<Message, std::function<void()>>> items;
  // Wave device notifications, taken before `items`: a buffer that comes
  // back is filled and queued again before a burst of other work (calls
  // being set up by the thousand) that was posted ahead of it, so what
  // plays and records does not run dry behind it. Each queue keeps its
  // own order.
  std::deque<Message> deviceNotifications;
  // Key: (due time, token). Tokens grow, so equal due times keep the order
  // in which they were scheduled.
  std::map<std::pair<TimePoint, EventToken>, std::function<void()>> events;
  bool quit = false;
  std::shared_ptr<LoopWaiter> waiter;
  // A Wait through the waiter is under way and has not been woken yet.
  bool waiterArmed = false;
};

// The queue of a thread, created on first use for the calling thread.
std::shared_ptr<ThreadQueue> CurrentQueue();
std::shared_ptr<ThreadQueue> QueueOf(ThreadId thread);

}  // namespace corvane::platform::internal

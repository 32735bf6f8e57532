// The queue of one thread: posted messages and tasks in order, and the
// thread's timed events ordered by due time and scheduling order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>

#include "corvane/platform/message_loop.h"

namespace corvane::platform::internal {

struct ThreadQueue {
  ThreadId id = 0;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::variant<Message, std::function<void()>>> items;
  // Key: (due time, token). Tokens grow, so equal due times keep the order
  // in which they were scheduled.
  std::map<std::pair<TimePoint, EventToken>, std::function<void()>> events;
  bool quit = false;
};

// The queue of a thread, created on first use for the calling thread.
std::shared_ptr<ThreadQueue> CurrentQueue();
std::shared_ptr<ThreadQueue> QueueOf(ThreadId thread);

}  // namespace corvane::platform::internal

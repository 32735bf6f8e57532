// The SIP stack's runtime on one thread of the platform. The stack serves
// its sockets and timers from a loop of its own and wants every call on the
// thread that runs it; attaching it to a thread makes that thread's message
// loop wait inside the stack's loop, bounded by the loop's next due time and
// woken when another thread posts, so every stack callback runs on the host's
// thread between the host's own messages.
#pragma once

#include <memory>

#include "corvane/platform/message_loop.h"

namespace corvane::platform::sip {

// Raises the process's soft descriptor limit as far as its hard limit
// allows (capped at the most sockets the stack is sized for), as attaching
// the stack does, and returns the limit in force.
int RaiseDescriptorLimit();

class StackThread {
 public:
  // Attaches the stack to the calling thread, or shares the attachment it
  // already has: 0, or an errno value (EBUSY while another thread has it).
  // The thread's loop waits in the stack while any holder keeps it.
  static int Attach(std::shared_ptr<StackThread>& out);
  ~StackThread();
  StackThread(const StackThread&) = delete;
  StackThread& operator=(const StackThread&) = delete;

  ThreadId thread() const { return thread_; }
  bool OnThread() const { return CurrentThreadId() == thread_; }
  // The most sockets the stack can watch (the process's raised limit).
  int maxSockets() const;

 private:
  StackThread() = default;
  ThreadId thread_ = 0;
};

}  // namespace corvane::platform::sip

// Watching a descriptor (a socket, a pipe) from the calling thread's message
// loop: the loop's wait takes in the descriptor, and its handler runs on the
// thread between the loop's other work, with no thread of its own. The
// loop's wait ends after each handler, so a loop that waits for what a
// handler does (RunUntil) sees it at once. The
// descriptors are served by the same stack loop that serves the SIP lines
// (see sip_line.h): the first watch attaches it to the thread, and a host
// that also installs SIP lines shares it.
//
// The watch runs on the real clock: a thread on the virtual clock never
// waits, so its descriptors would never be looked at.
#pragma once

#include <functional>
#include <memory>

namespace corvane::platform {

enum DescriptorEvents : unsigned {
  kDescriptorReadable = 1u << 0,
  kDescriptorWritable = 1u << 1,
};

class DescriptorWatch {
 public:
  // `ready` gets the events that are ready (level-triggered: called again
  // while they stay ready). It may change the watch's events, but must not
  // destroy the watch itself; post that for later instead.
  using Handler = std::function<void(unsigned events)>;

  // Watches `fd` (not taken over: the caller closes it after the watch is
  // gone) for `events` on the calling thread. nullptr with an errno value
  // in `error` when the stack cannot start on this thread (EBUSY: another
  // thread runs it) or the descriptor cannot be watched.
  static std::unique_ptr<DescriptorWatch> Create(int fd, unsigned events, Handler ready, int* error);
  ~DescriptorWatch();
  DescriptorWatch(const DescriptorWatch&) = delete;
  DescriptorWatch& operator=(const DescriptorWatch&) = delete;

  // Watches for these events from now on (0: none, until changed again).
  bool Change(unsigned events);
  unsigned events() const;

  class Impl;

 private:
  explicit DescriptorWatch(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::platform

// Descriptor watches on the stack's own loop: the thread's message loop waits
// inside it (libre_runtime.h), so a descriptor it watches is served on the
// thread like the SIP lines' sockets.
#include "corvane/platform/descriptor_watch.h"

#include <cerrno>

#include "platform/sip/libre/libre_runtime.h"

// Last: the stack's headers define macros of their own.
#include <re.h>

namespace corvane::platform {

class DescriptorWatch::Impl {
 public:
  Impl(int fd, Handler ready, std::shared_ptr<sip::StackThread> stack)
      : fd_(fd), ready_(std::move(ready)), stack_(std::move(stack)) {}
  ~Impl() {
    if (listening_) fd_close(fd_);
  }

  int Listen(unsigned events) {
    if (events == 0) {
      if (listening_) fd_close(fd_);
      listening_ = false;
      events_ = 0;
      return 0;
    }
    int flags = 0;
    if (events & kDescriptorReadable) flags |= FD_READ;
    if (events & kDescriptorWritable) flags |= FD_WRITE;
    if (int err = fd_listen(fd_, flags, &Impl::OnReady, this)) return err;
    listening_ = true;
    events_ = events;
    return 0;
  }
  unsigned events() const { return events_; }

 private:
  static void OnReady(int flags, void* arg) {
    auto* self = static_cast<Impl*>(arg);
    unsigned ready = 0;
    // An error or a hang-up reads as readable: the read then tells which.
    if (flags & (FD_READ | FD_EXCEPT)) ready |= kDescriptorReadable;
    if (flags & FD_WRITE) ready |= kDescriptorWritable;
    if (flags & FD_EXCEPT) ready |= self->events_;
    ready &= self->events_;
    if (!ready) return;
    self->ready_(ready);
    // The thread's loop comes back from its wait, so what the handler did
    // is seen at once by a loop waiting for it (RunUntil).
    re_cancel();
  }

  int fd_;
  Handler ready_;
  std::shared_ptr<sip::StackThread> stack_;
  bool listening_ = false;
  unsigned events_ = 0;
};

DescriptorWatch::DescriptorWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DescriptorWatch::~DescriptorWatch() = default;

std::unique_ptr<DescriptorWatch> DescriptorWatch::Create(int fd, unsigned events, Handler ready, int* error) {
  int err = 0;
  std::shared_ptr<sip::StackThread> stack;
  if (fd < 0 || !ready) err = EINVAL;
  if (!err) err = sip::StackThread::Attach(stack);
  std::unique_ptr<Impl> impl;
  if (!err) {
    impl = std::make_unique<Impl>(fd, std::move(ready), std::move(stack));
    err = impl->Listen(events);
  }
  if (err) {
    if (error) *error = err;
    return nullptr;
  }
  return std::unique_ptr<DescriptorWatch>(new DescriptorWatch(std::move(impl)));
}

bool DescriptorWatch::Change(unsigned events) {
  if (events == impl_->events()) return true;
  return impl_->Listen(events) == 0;
}

unsigned DescriptorWatch::events() const { return impl_->events(); }

}  // namespace corvane::platform

// How a clocked session's feed reaches its stream without keeping it
// alive: a pointer the stream clears when it goes, waiting for a call that
// is under way on the backend's thread.
#pragma once

#include <cstddef>
#include <mutex>

namespace corvane::platform::wavedev {

template <typename Stream>
class StreamLink {
 public:
  explicit StreamLink(Stream* stream) : stream_(stream) {}
  // fn(stream), or 0 once the stream is gone.
  template <typename Fn>
  std::size_t Call(Fn fn) {
    std::lock_guard lock(mutex_);
    return stream_ ? fn(*stream_) : 0;
  }
  void Detach() {
    std::lock_guard lock(mutex_);
    stream_ = nullptr;
  }

 private:
  std::mutex mutex_;
  Stream* stream_;
};

}  // namespace corvane::platform::wavedev

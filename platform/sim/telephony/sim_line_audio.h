// The audio of one simulated line, shared by the line and its two wave
// devices: whether a call carries audio now, what the far end says, and
// what it has heard. Its own lock; it never calls out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "corvane/platform/sim_audio.h"

namespace corvane::platform::simline {

class LineAudio {
 public:
  // Media up or down. Each new connection starts the far end's voice again.
  void SetConnected(bool connected) {
    std::lock_guard lock(mutex_);
    if (connected && !connected_) ++generation_;
    connected_ = connected;
  }
  bool Connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
  }
  void SetVoice(const sim::SimAudioSource& source) {
    std::lock_guard lock(mutex_);
    voice_ = source;
    ++generation_;
  }
  // What the host played, heard by the far end while connected.
  void Hear(const std::uint8_t* bytes, std::size_t count) {
    std::lock_guard lock(mutex_);
    if (connected_) heard_.insert(heard_.end(), bytes, bytes + count);
  }
  std::vector<std::uint8_t> Heard() const {
    std::lock_guard lock(mutex_);
    return heard_;
  }
  void ClearHeard() {
    std::lock_guard lock(mutex_);
    heard_.clear();
  }
  // What the far end says now, and a count that changes whenever it
  // starts again.
  struct Voice {
    bool connected = false;
    sim::SimAudioSource source;
    std::uint64_t generation = 0;
  };
  Voice CurrentVoice() const {
    std::lock_guard lock(mutex_);
    return {connected_, voice_, generation_};
  }

 private:
  mutable std::mutex mutex_;
  bool connected_ = false;
  sim::SimAudioSource voice_;
  std::uint64_t generation_ = 0;
  std::vector<std::uint8_t> heard_;
};

}  // namespace corvane::platform::simline

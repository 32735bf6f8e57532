// The audio of one simulated line, shared by the line and its two wave
// devices: whether a call carries audio now, what the far end says, and
// what it has heard. Its own lock; it never calls out.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "corvane/platform/clock.h"
#include "corvane/platform/sim_audio.h"

namespace corvane::platform::simline {

class LineAudio {
 public:
  // `keep`: how many of the bytes heard are kept, from the first.
  explicit LineAudio(std::size_t keep = static_cast<std::size_t>(-1)) : keep_(keep) {}

  // Media up or down. Each new connection starts the far end's voice again,
  // on the clock from that moment.
  void SetConnected(bool connected) {
    std::lock_guard lock(mutex_);
    if (connected && !connected_) Restart();
    connected_ = connected;
  }
  bool Connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
  }
  void SetVoice(const sim::SimAudioSource& source) {
    std::lock_guard lock(mutex_);
    voice_ = source;
    Restart();
  }
  // What the host played, heard by the far end while connected. It is
  // kept in chunks of fixed size, so keeping more never moves what is
  // already kept.
  void Hear(const std::uint8_t* bytes, std::size_t count) {
    std::lock_guard lock(mutex_);
    if (!connected_) return;
    heardBytes_ += count;
    std::size_t take = std::min(count, keep_ - kept_);
    kept_ += take;
    while (take > 0) {
      if (chunks_.empty() || chunks_.back().size() == kChunk) chunks_.emplace_back().reserve(kChunk);
      std::vector<std::uint8_t>& chunk = chunks_.back();
      const std::size_t n = std::min(take, kChunk - chunk.size());
      chunk.insert(chunk.end(), bytes, bytes + n);
      bytes += n;
      take -= n;
    }
  }
  std::vector<std::uint8_t> Heard() const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> out;
    out.reserve(kept_);
    for (const auto& chunk : chunks_) out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
  }
  std::size_t HeardBytes() const {
    std::lock_guard lock(mutex_);
    return heardBytes_;
  }
  void ClearHeard() {
    std::lock_guard lock(mutex_);
    chunks_.clear();
    kept_ = 0;
    heardBytes_ = 0;
  }
  // What the far end says now, a count that changes whenever it starts
  // again, and when it started: it speaks on the platform clock from then,
  // whether anyone records or not.
  struct Voice {
    bool connected = false;
    sim::SimAudioSource source;
    std::uint64_t generation = 0;
    TimePoint since{};
  };
  Voice CurrentVoice() const {
    std::lock_guard lock(mutex_);
    return {connected_, voice_, generation_, since_};
  }

 private:
  void Restart() {
    ++generation_;
    since_ = Clock::Now();
  }

  mutable std::mutex mutex_;
  bool connected_ = false;
  sim::SimAudioSource voice_;
  std::uint64_t generation_ = 0;
  TimePoint since_{};
  // One second of the line's audio per chunk.
  static constexpr std::size_t kChunk = 16000;
  const std::size_t keep_;
  std::vector<std::vector<std::uint8_t>> chunks_;
  std::size_t kept_ = 0;
  std::size_t heardBytes_ = 0;
};

}  // namespace corvane::platform::simline

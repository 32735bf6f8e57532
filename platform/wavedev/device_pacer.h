// One pacing tick for all the open devices of a thread. Each device keeps a
// wake-up time (the end of the buffer at its head, or the next frame while
// it plays); the pacer keeps them ordered by time and by when they were
// set, and holds a single platform event at the earliest. When it falls
// due, every device whose time has come runs, in that order.
//
// Wake-ups mostly come in a few streams that are each in time order by
// themselves (playing devices one frame after the tick that ran them,
// recording devices a buffer later), so they are kept in a few queues that
// stay sorted as they grow: each wake-up joins the queue whose last entry
// is the latest one not after it, and only one that fits none goes into a
// heap. A tick takes the earliest of the queues' fronts and the heap's top.
//
// On the virtual clock a device's wake-up runs at exactly the time it asked
// for, as a timed event of its own would, so the devices stay deterministic.
// On the real clock the ticks fall on a 10 ms grid, so a wake-up may run
// up to 10 ms after its time, together with the others of that step.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "corvane/platform/message_loop.h"

namespace corvane::platform::wavedev {

class DevicePacer {
 public:
  using WakeId = std::uint32_t;

  // The pacer of a thread, made on first use; it lives as long as the
  // process.
  static DevicePacer& OfThread(ThreadId thread);

  // A place for one device's wake-up, running `fn` when it comes.
  WakeId Add(std::function<void()> fn);
  // Sets (or moves) the wake-up.
  void Arm(WakeId wake, TimePoint due);
  // Takes the wake-up out.
  void Cancel(WakeId wake);
  // Gives the place up. If its wake-up is running on another thread just
  // now, waits until it has returned, so that its owner may then go away.
  void Remove(WakeId wake);
  // Forgets every wake-up and the platform event (platform reset, which
  // drops the events itself).
  void Clear();

 private:
  explicit DevicePacer(ThreadId thread) : thread_(thread) {}
  void Fire();
  void ArmEventLocked();

  struct Place {
    std::function<void()> fn;
    // The arming that counts; heap entries of earlier armings are stale.
    std::uint64_t order = 0;
    bool armed = false;
  };
  // Kept in the queues and the heap themselves, so that ordering them reads
  // no device's memory.
  struct Entry {
    TimePoint due{0};
    std::uint64_t order = 0;
    WakeId wake = 0;
    // Later entries sort after: the heap's top is the earliest.
    bool operator<(const Entry& other) const {
      return due != other.due ? due > other.due : order > other.order;
    }
  };
  // Where the earliest entry is: a queue's index, kRuns for the heap, or
  // -1 when there is none.
  int EarliestLocked() const;
  const Entry& At(int source) const;
  void Pop(int source);

  ThreadId thread_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<Place> places_;  // a deque: places stay put while one runs
  std::vector<WakeId> free_;
  static constexpr int kRuns = 4;
  std::array<std::deque<Entry>, kRuns> runs_;  // each sorted by itself
  std::vector<Entry> heap_;                    // the entries that fit no queue
  std::uint64_t nextOrder_ = 1;
  EventToken event_ = 0;
  TimePoint eventDue_{0};
  WakeId running_ = 0;
  bool isRunning_ = false;
  int waiting_ = 0;  // threads in Remove waiting for a wake-up to return
  std::thread::id runningOn_;
};

// The timed wake-up of one open device, on the thread that opened it.
class DeviceTimer {
 public:
  explicit DeviceTimer(std::function<void()> fn)
      : pacer_(DevicePacer::OfThread(CurrentThreadId())), wake_(pacer_.Add(std::move(fn))) {}
  ~DeviceTimer() { pacer_.Remove(wake_); }
  DeviceTimer(const DeviceTimer&) = delete;
  DeviceTimer& operator=(const DeviceTimer&) = delete;

  void Arm(TimePoint due) { pacer_.Arm(wake_, due); }
  void Cancel() { pacer_.Cancel(wake_); }

 private:
  DevicePacer& pacer_;
  DevicePacer::WakeId wake_;
};

}  // namespace corvane::platform::wavedev

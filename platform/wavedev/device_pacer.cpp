#include "platform/wavedev/device_pacer.h"

#include <algorithm>
#include <map>
#include <memory>

#include "platform/internal/reset_hook.h"

namespace corvane::platform::wavedev {

namespace {

// On the real clock the pacer's event falls on the next multiple of this
// step at or after the earliest wake-up, so that the devices whose times
// fall in one step run in one tick: the thread wakes at most once a step
// however the devices' phases are spread. On the virtual clock every
// wake-up runs at its own time.
constexpr Duration kRealTimeStep = std::chrono::milliseconds(10);

std::mutex g_pacersMutex;
// Never erased: devices and events refer to their pacer by address.
std::map<ThreadId, std::unique_ptr<DevicePacer>>& Pacers() {
  static auto* pacers = new std::map<ThreadId, std::unique_ptr<DevicePacer>>();
  return *pacers;
}

const bool g_registered = RegisterResetHook([] {
  std::lock_guard lock(g_pacersMutex);
  for (auto& [thread, pacer] : Pacers()) pacer->Clear();
});

}  // namespace

DevicePacer& DevicePacer::OfThread(ThreadId thread) {
  std::lock_guard lock(g_pacersMutex);
  auto& pacer = Pacers()[thread];
  if (!pacer) pacer.reset(new DevicePacer(thread));
  return *pacer;
}

DevicePacer::WakeId DevicePacer::Add(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  WakeId id;
  if (!free_.empty()) {
    id = free_.back();
    free_.pop_back();
  } else {
    id = static_cast<WakeId>(places_.size());
    places_.emplace_back();
  }
  places_[id].fn = std::move(fn);
  return id;
}

void DevicePacer::Arm(WakeId wake, TimePoint due) {
  std::lock_guard lock(mutex_);
  Place& place = places_[wake];
  place.order = nextOrder_++;
  place.armed = true;
  const Entry entry{due, place.order, wake};
  // Orders grow with every arming, so an entry due no earlier than a
  // queue's last sorts after it.
  std::deque<Entry>* best = nullptr;
  for (auto& run : runs_) {
    if (!run.empty() && run.back().due > due) continue;
    if (best == nullptr || (!run.empty() && (best->empty() || run.back().due > best->back().due))) best = &run;
  }
  if (best != nullptr) {
    best->push_back(entry);
  } else {
    heap_.push_back(entry);
    std::push_heap(heap_.begin(), heap_.end());
  }
  ArmEventLocked();
}

void DevicePacer::Cancel(WakeId wake) {
  std::lock_guard lock(mutex_);
  places_[wake].armed = false;
}

void DevicePacer::Remove(WakeId wake) {
  std::function<void()> doomed;  // released outside the lock
  std::unique_lock lock(mutex_);
  places_[wake].armed = false;
  ++waiting_;
  idle_.wait(lock, [&] { return !isRunning_ || running_ != wake || runningOn_ == std::this_thread::get_id(); });
  --waiting_;
  doomed = std::move(places_[wake].fn);
  places_[wake].fn = nullptr;
  free_.push_back(wake);
}

void DevicePacer::Clear() {
  std::lock_guard lock(mutex_);
  for (Place& p : places_) p.armed = false;
  for (auto& run : runs_) run.clear();
  heap_.clear();
  event_ = 0;
}

int DevicePacer::EarliestLocked() const {
  int earliest = heap_.empty() ? -1 : kRuns;
  for (int i = 0; i < kRuns; ++i) {
    if (runs_[i].empty()) continue;
    // The heap's order is "later sorts first".
    if (earliest < 0 || At(earliest) < runs_[i].front()) earliest = i;
  }
  return earliest;
}

const DevicePacer::Entry& DevicePacer::At(int source) const {
  return source == kRuns ? heap_.front() : runs_[source].front();
}

void DevicePacer::Pop(int source) {
  if (source < kRuns) {
    runs_[source].pop_front();
    return;
  }
  std::pop_heap(heap_.begin(), heap_.end());
  heap_.pop_back();
}

void DevicePacer::Fire() {
  std::unique_lock lock(mutex_);
  event_ = 0;
  // One reading of the clock for the whole tick: a device that falls due
  // while the others run is taken by the next one.
  const TimePoint now = Clock::Now();
  for (int source = EarliestLocked(); source >= 0 && At(source).due <= now; source = EarliestLocked()) {
    const Entry top = At(source);
    Pop(source);
    Place& place = places_[top.wake];
    if (!place.armed || place.order != top.order) continue;  // moved or cancelled since
    place.armed = false;
    running_ = top.wake;
    isRunning_ = true;
    runningOn_ = std::this_thread::get_id();
    lock.unlock();
    place.fn();
    lock.lock();
    isRunning_ = false;
    if (waiting_ != 0) idle_.notify_all();
  }
  ArmEventLocked();
}

void DevicePacer::ArmEventLocked() {
  const int earliest = EarliestLocked();
  if (earliest < 0) {
    if (event_ != 0) CancelEvent(event_);
    event_ = 0;
    return;
  }
  TimePoint due = At(earliest).due;
  if (!Clock::IsVirtual()) due += (kRealTimeStep - due % kRealTimeStep) % kRealTimeStep;
  // An event already due no later fires in time; one that falls later is
  // replaced.
  if (event_ != 0 && eventDue_ <= due) return;
  if (event_ != 0) CancelEvent(event_);
  eventDue_ = due;
  event_ = ScheduleOnThread(thread_, due, [this] { Fire(); });
}

}  // namespace corvane::platform::wavedev

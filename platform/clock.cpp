/*
 * Keeps the platform's time, either real or virtual, in atomics that any thread may read. Real
 * time is the steady clock's distance from a stored epoch; virtual time is a counter that moves
 * only through AdvanceVirtualTo. Switching to either mode starts its time at zero again.
 */
#include "corvane/platform/clock.h"

#include <atomic>

#include "internal/real_deadline.h"

namespace corvane::platform {

namespace {
std::atomic<bool> g_virtual{false};
std::atomic<std::int64_t> g_virtualNow{0};
std::atomic<std::int64_t> g_realEpoch{std::chrono::steady_clock::now().time_since_epoch().count()};

TimePoint RealNow() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  auto epoch = std::chrono::steady_clock::duration(g_realEpoch.load(std::memory_order_relaxed));
  return std::chrono::duration_cast<Duration>(now - epoch);
}
}  // namespace

TimePoint Clock::Now() {
  if (g_virtual.load(std::memory_order_acquire)) return TimePoint(g_virtualNow.load(std::memory_order_acquire));
  return RealNow();
}

bool Clock::IsVirtual() { return g_virtual.load(std::memory_order_acquire); }

void Clock::UseVirtualTime() {
  // The counter is zeroed before the flag is released, so a thread that sees virtual mode on
  // cannot read a time left from an earlier virtual run.
  g_virtualNow.store(0, std::memory_order_release);
  g_virtual.store(true, std::memory_order_release);
}

void Clock::UseRealTime() {
  g_realEpoch.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  g_virtual.store(false, std::memory_order_release);
}

void Clock::AdvanceVirtualTo(TimePoint t) {
  std::int64_t target = t.count();
  std::int64_t cur = g_virtualNow.load(std::memory_order_acquire);
  // A failed exchange reloads cur, so when threads race the latest target wins and time does not
  // step back.
  while (cur < target && !g_virtualNow.compare_exchange_weak(cur, target, std::memory_order_acq_rel)) {
  }
}

std::uint32_t TickCountMs() {
  // The cast wraps after 2^32 ms, about 49.7 days: 4294967301 ms reads as 5.
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::Now()).count());
}

}  // namespace corvane::platform

namespace corvane::platform::internal {

// The inverse of RealNow; it uses the real epoch even while virtual time is on.
std::chrono::steady_clock::time_point RealDeadline(TimePoint t) {
  auto epoch = std::chrono::steady_clock::duration(g_realEpoch.load(std::memory_order_relaxed));
  return std::chrono::steady_clock::time_point(epoch + std::chrono::duration_cast<std::chrono::steady_clock::duration>(t));
}

}  // namespace corvane::platform::internal

/*
 * Keeps the armed faults and the call counts by call name, under one mutex. Arm stores a plan, and
 * Check, asked at each service call, counts the call and uses up the plan's skips and then its
 * failures. The g_active flag turns the counting on, and Reset clears everything.
 */
#include "corvane/testing/faults.h"

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

#include "corvane/platform/memory.h"

namespace corvane::platform::faults {

namespace {

// With skip 2 and times 1, the first two calls go through, the third fails, and the plan is then
// erased.
struct Plan {
  std::int64_t result = 0;
  std::uint32_t lastError = 0;
  int skip = 0;
  int times = 0;  // kAlways: no end
};

// The transparent hash, with equal_to<>, lets find take a string_view without building a
// std::string.
struct Hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};

std::mutex g_mutex;
std::unordered_map<std::string, Plan, Hash, std::equal_to<>> g_plans;
std::unordered_map<std::string, int, Hash, std::equal_to<>> g_counts;
// Lets Check() skip the lock entirely while nothing is armed or counted;
// counting starts with the first Arm or CallCount after a Reset.
std::atomic<bool> g_active{false};

}  // namespace

void Arm(std::string_view call, std::int64_t result, int times, int skip, std::uint32_t lastError) {
  std::lock_guard lock(g_mutex);
  // Arming a call again replaces its plan, with whatever skips and failures were left; its count
  // goes on.
  g_plans[std::string(call)] = Plan{result, lastError, skip, times};
  g_active.store(true, std::memory_order_release);
}

void Disarm(std::string_view call) {
  std::lock_guard lock(g_mutex);
  if (auto it = g_plans.find(call); it != g_plans.end()) g_plans.erase(it);
}

void Reset() {
  std::lock_guard lock(g_mutex);
  g_plans.clear();
  g_counts.clear();
  g_active.store(false, std::memory_order_release);
}

namespace {
// A depth rather than a flag, so that nested InternalUse scopes on one thread end correctly.
thread_local int t_internalUse = 0;
}  // namespace

InternalUse::InternalUse() { ++t_internalUse; }
InternalUse::~InternalUse() { --t_internalUse; }

std::optional<Injected> Check(std::string_view call) {
  if (!g_active.load(std::memory_order_acquire) || t_internalUse > 0) return std::nullopt;
  std::lock_guard lock(g_mutex);
  // Counted before the plan is looked at, so calls that are skipped or failed count as well.
  if (auto c = g_counts.find(call); c != g_counts.end()) {
    ++c->second;
  } else {
    g_counts.emplace(std::string(call), 1);
  }
  auto it = g_plans.find(call);
  if (it == g_plans.end()) return std::nullopt;
  Plan& p = it->second;
  if (p.skip > 0) {
    --p.skip;
    return std::nullopt;
  }
  // Copied out first, since erasing the plan below leaves p dangling.
  Injected out{p.result, p.lastError};
  if (p.times != kAlways && --p.times <= 0) g_plans.erase(it);
  SetLastError(out.lastError);
  return out;
}

int CallCount(std::string_view call) {
  std::lock_guard lock(g_mutex);
  // Asking for a count also starts the counting, so a first query after Reset with nothing armed
  // gives 0, whatever calls came before.
  g_active.store(true, std::memory_order_release);
  auto it = g_counts.find(call);
  return it == g_counts.end() ? 0 : it->second;
}

}  // namespace corvane::platform::faults

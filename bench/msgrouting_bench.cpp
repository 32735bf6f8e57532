// The cost of one message through the replacement window procedure, next to
// the subscriber called directly and a baseline of four hash-map look-ups by
// name (the look-ups a subscribed message needs), with keys built ahead.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "corvane/msubclass.h"
#include "corvane/platform/window.h"

// Every allocation of the program is counted, so the routing cases can
// report how many allocations one message costs.
namespace {
std::atomic<std::size_t> g_allocations{0};
}  // namespace

// The replacements pair malloc with free; the compiler's new/delete pairing
// check does not know that they replace the global ones.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace corvane;

// Reports allocations per iteration of the timed loop.
class AllocationCounter {
 public:
  explicit AllocationCounter(benchmark::State& state) : state_(state), start_(g_allocations.load()) {}
  ~AllocationCounter() {
    state_.counters["allocs/msg"] = benchmark::Counter(static_cast<double>(g_allocations.load() - start_),
                                                       benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& state_;
  std::size_t start_;
};

constexpr MessageId kMsg = 957;

std::int32_t PreviousProc(WindowHandle, MessageId, WParam wParam, LParam) {
  return static_cast<std::int32_t>(wParam & 1);
}

class Subscriber : public ISubclass {
 public:
  EMsgResponse MsgResponse() const override { return emrPreprocess; }
  void MsgResponse(EMsgResponse) override {}
  std::int32_t WindowProc(WindowHandle, MessageId, WParam wParam, LParam) override {
    benchmark::DoNotOptimize(wParam);
    return 0;
  }
};

// A window with one subscriber for kMsg, like the wave control's window.
struct SubscribedWindow {
  SubscribedWindow() {
    hwnd = platform::CreateWindow({.procedure = PreviousProc});
    MSubclass::AttachMessage(&subscriber, hwnd, kMsg);
  }
  ~SubscribedWindow() {
    MSubclass::DetachMessage(&subscriber, hwnd, kMsg);
    platform::DestroyWindow(hwnd);
  }
  Subscriber subscriber;
  WindowHandle hwnd = 0;
};

void BM_SubscribedMessage(benchmark::State& state) {
  SubscribedWindow w;
  WParam i = 0;
  AllocationCounter allocations(state);
  for (auto _ : state) benchmark::DoNotOptimize(MSubclass::SubclassWndProc(w.hwnd, kMsg, ++i, 0));
}
BENCHMARK(BM_SubscribedMessage);

void BM_UnsubscribedMessage(benchmark::State& state) {
  SubscribedWindow w;
  WParam i = 0;
  AllocationCounter allocations(state);
  for (auto _ : state) benchmark::DoNotOptimize(MSubclass::SubclassWndProc(w.hwnd, kMsg + 1, ++i, 0));
}
BENCHMARK(BM_UnsubscribedMessage);

void BM_SubscriberDirect(benchmark::State& state) {
  SubscribedWindow w;
  ISubclass* s = &w.subscriber;
  benchmark::DoNotOptimize(s);
  WParam i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(s->WindowProc(w.hwnd, kMsg, ++i, 0));
}
BENCHMARK(BM_SubscriberDirect);

// Four look-ups in a map of `keys` entries named like registry entries,
// with the names built before the timing loop.
void BM_BaselineFourLookups(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  std::unordered_map<std::string, std::intptr_t> map;
  std::vector<std::string> names;
  char buf[64];
  for (int k = 0; k < keys; ++k) {
    std::snprintf(buf, sizeof buf, "65537#%d#%d", 900 + k / 8, k % 8);
    map.emplace(buf, k + 1);
    names.push_back(buf);
  }
  const std::string lookups[4] = {names[0], names[keys / 3], names[keys / 2], names[keys - 1]};
  for (auto _ : state) {
    std::intptr_t sum = 0;
    for (const auto& name : lookups) sum += map.find(name)->second;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_BaselineFourLookups)->Arg(128);

}  // namespace

BENCHMARK_MAIN();

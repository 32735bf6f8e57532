/*
 * Keeps the registered device sources in rank order and turns them, on first use, into two lists
 * of backends whose positions are the device ids. Queries and direct additions go through
 * BuiltTable, which builds the lists if they are marked stale; registering, unregistering or
 * asking for a rebuild just marks them. One mutex guards sources and table alike, and the callers
 * of BuiltTable take it first.
 */
#include "platform/wavedev/device_table.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "corvane/platform/wave_source.h"
#include "platform/internal/reset_hook.h"

namespace corvane::platform {

namespace wavedev {
namespace {

struct Registered {
  WaveSourceToken token;
  WaveSourceRank rank;
  std::shared_ptr<WaveDeviceSource> source;
};

struct Table final : WaveDeviceSink {
  bool built = false;
  std::vector<std::shared_ptr<WaveOutBackend>> outputs;
  std::vector<std::shared_ptr<WaveInBackend>> inputs;

  std::uint32_t AddOutput(std::shared_ptr<WaveOutBackend> device) override {
    outputs.push_back(std::move(device));
    return static_cast<std::uint32_t>(outputs.size() - 1);
  }
  std::uint32_t AddInput(std::shared_ptr<WaveInBackend> device) override {
    inputs.push_back(std::move(device));
    return static_cast<std::uint32_t>(inputs.size() - 1);
  }
};

// Built before any source registers from a static initialiser.
struct State {
  // Recursive because Build calls into the sources with it held, and a source that registers or
  // unregisters from there locks it again on the same thread.
  std::recursive_mutex mutex;
  std::vector<Registered> sources;  // kept in rank order
  WaveSourceToken nextToken = 1;
  Table table;
};

State& S() {
  // Made on first call and not deleted, so static initialisers in other files can register
  // whatever their order, and code running at exit still finds it.
  static State* state = new State();
  return *state;
}

void Build(State& s) {
  s.table.outputs.clear();
  s.table.inputs.clear();
  // A source may be dropped while the table is built from it.
  const std::vector<Registered> sources = s.sources;
  // Rank order, then each source's own order of adding, decides the ids; outputs and inputs are
  // numbered separately from 0.
  for (const Registered& r : sources) r.source->AddDevices(s.table);
  s.table.built = true;
}

Table& BuiltTable() {
  State& s = S();
  if (!s.table.built) Build(s);
  return s.table;
}

// A reset drops the devices but keeps the sources and the token counter, so the next query builds
// the table again from the same sources.
const bool g_registered = RegisterResetHook([] {
  std::lock_guard lock(S().mutex);
  S().table = {};
});

}  // namespace

std::uint32_t OutputDeviceCount() {
  std::lock_guard lock(S().mutex);
  return static_cast<std::uint32_t>(BuiltTable().outputs.size());
}

std::uint32_t InputDeviceCount() {
  std::lock_guard lock(S().mutex);
  return static_cast<std::uint32_t>(BuiltTable().inputs.size());
}

std::shared_ptr<WaveOutBackend> OutputDevice(std::uint32_t id) {
  std::lock_guard lock(S().mutex);
  auto& outputs = BuiltTable().outputs;
  // The caller shares ownership, so a backend it holds outlives a rebuild that empties the list.
  return id < outputs.size() ? outputs[id] : nullptr;
}

std::shared_ptr<WaveInBackend> InputDevice(std::uint32_t id) {
  std::lock_guard lock(S().mutex);
  auto& inputs = BuiltTable().inputs;
  return id < inputs.size() ? inputs[id] : nullptr;
}

void EnsureDeviceTable() {
  std::lock_guard lock(S().mutex);
  BuiltTable();
}

}  // namespace wavedev

WaveSourceToken RegisterWaveDeviceSource(std::shared_ptr<WaveDeviceSource> source, WaveSourceRank rank) {
  auto& s = wavedev::S();
  std::lock_guard lock(s.mutex);
  const WaveSourceToken token = s.nextToken++;
  // upper_bound puts a source after those of equal rank: with ranks 1, 2, 2 registered, a new 1
  // goes in at index 1 and a new 2 at index 3.
  auto at = std::upper_bound(s.sources.begin(), s.sources.end(), rank,
                             [](WaveSourceRank r, const wavedev::Registered& e) { return r < e.rank; });
  s.sources.insert(at, {token, rank, std::move(source)});
  // Built again on next use: a source registering at start-up costs nothing.
  s.table.built = false;
  return token;
}

void UnregisterWaveDeviceSource(WaveSourceToken token) {
  auto& s = wavedev::S();
  // Declared before the lock, so it is destroyed after it: a source's destructor run from here
  // does not hold the mutex.
  std::shared_ptr<WaveDeviceSource> gone;  // released after the lock
  std::lock_guard lock(s.mutex);
  auto it = std::find_if(s.sources.begin(), s.sources.end(), [token](auto& r) { return r.token == token; });
  if (it == s.sources.end()) return;
  gone = it->source;
  s.sources.erase(it);
  s.table.built = false;
}

void RebuildWaveDevices() {
  auto& s = wavedev::S();
  std::lock_guard lock(s.mutex);
  s.table.built = false;
}

// Builds the table first, so the device gets the id after those of the sources. It is in the table
// alone and goes with the next rebuild or reset.
std::uint32_t AddWaveOutDevice(std::shared_ptr<WaveOutBackend> device) {
  std::lock_guard lock(wavedev::S().mutex);
  return wavedev::BuiltTable().AddOutput(std::move(device));
}

std::uint32_t AddWaveInDevice(std::shared_ptr<WaveInBackend> device) {
  std::lock_guard lock(wavedev::S().mutex);
  return wavedev::BuiltTable().AddInput(std::move(device));
}

}  // namespace corvane::platform

#include "bench/capacity/call_run.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "bench/capacity/process_measures.h"
#include "bench/capacity/prompt_file.h"
#include "bench/capacity/simulated_call.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/sim_audio.h"
#include "corvane/platform/sim_telephony.h"
#include "corvane/text.h"

namespace corvane::bench {

namespace pf = corvane::platform;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kLateLagUs = 100'000;
// Every call's lag is looked at this often; the sampler takes a share of
// the calls each tick.
constexpr pf::Duration kSamplePeriod = 100ms;
constexpr int kSampleTicks = 5;
// The steady window keeps this far from the end of set-up and from the
// first prompt's end.
constexpr pf::Duration kSettle = 500ms;
constexpr pf::Duration kBeforeEnd = 300ms;
// Every call plays the same prompt, whose readers share one descriptor;
// each call that records holds its recording open; the rest of the process
// keeps a few more.
constexpr long kSpareDescriptors = 64;

double Seconds(pf::Duration d) { return std::chrono::duration<double>(d).count(); }

// The caller says a short clip over and over: the far end's voice costs a
// copy, as audio arriving from a network would, not a synthesis.
void ConfigureLines(int count, const std::string& callerVoice) {
  auto config = pf::sim::SimTelephonyConfig::WithLines(static_cast<std::size_t>(count));
  // The far end counts what it hears and keeps none of it: the lag is read
  // from the count, and each call's memory stays bounded.
  for (auto& line : config.lines) line.farEndKeepsBytes = 0;
  pf::sim::ConfigureSimTelephony(config);
  if (callerVoice.empty()) return;
  for (int i = 0; i < count; ++i)
    pf::sim::SetFarEndAudioSource(static_cast<std::uint32_t>(i), pf::sim::SimAudioSource::WavFile(callerVoice, true));
}

// Follows the calls' milestones and takes the phase figures.
class Phases final : public CallObserver {
 public:
  Phases(int calls, double seconds) : calls_(calls), callLength_(std::chrono::duration_cast<pf::Duration>(
                                                         std::chrono::duration<double>(seconds))) {}

  void Begin() {
    setupCpu0_ = ProcessCpuSeconds();
    setupWall0_ = pf::Clock::Now();
  }

  void Connected(SimulatedCall& call) override {
    if (onConnected) onConnected(call);
    firstPlay_ = std::min(firstPlay_, call.playStart());
    if (++connected_ < calls_) return;
    setupCpu_ = ProcessCpuSeconds() - setupCpu0_;
    setupWall_ = pf::Clock::Now() - setupWall0_;
    allConnected_ = true;
    allUpAtOnce_ = promptsPlayed_ == 0;
    // The steady window: from a moment after the last call connected until
    // shortly before the first prompt ends.
    const pf::TimePoint start = pf::Clock::Now() + kSettle;
    const pf::TimePoint end = firstPlay_ + callLength_ - kBeforeEnd;
    if (end - start < 500ms || promptsPlayed_ > 0) return;
    pf::ScheduleAt(start, [this] {
      if (promptsPlayed_ > 0) return;
      windowCpu0_ = ProcessCpuSeconds();
      windowRss0_ = ResidentBytes();
      window0_ = pf::Clock::Now();
    });
    pf::ScheduleAt(end, [this] {
      if (promptsPlayed_ > 0 || window0_ == pf::TimePoint{-1}) return;
      windowCpu_ = ProcessCpuSeconds() - windowCpu0_;
      windowRss1_ = ResidentBytes();
      windowDescriptors_ = OpenDescriptors();
      window_ = pf::Clock::Now() - window0_;
    });
  }
  void PromptPlayed(SimulatedCall&) override {
    if (promptsPlayed_++ == 0) teardownCpu0_ = ProcessCpuSeconds();
  }
  void Finished(SimulatedCall&) override {
    if (++finished_ == calls_) teardownCpu_ = ProcessCpuSeconds() - teardownCpu0_;
  }

  bool AllFinished() const { return finished_ == calls_; }
  std::function<void(SimulatedCall&)> onConnected;

  void Fill(RunFigures& f, double wholeRunCpu, double callSeconds, std::size_t rssBefore, int descriptorsBefore) const {
    f.allConnected = allConnected_;
    f.allUpAtOnce = allUpAtOnce_;
    f.setupCpuSeconds = allConnected_ ? setupCpu_ : 0;
    f.setupWallSeconds = allConnected_ ? Seconds(setupWall_) : 0;
    f.teardownCpuSeconds = teardownCpu_;
    f.steadyWindow = window_ > pf::Duration{0};
    if (f.steadyWindow) {
      f.steadyWindowSeconds = Seconds(window_);
      f.cpuUsPerCallSecond = windowCpu_ * 1e6 / (calls_ * f.steadyWindowSeconds);
      f.coreShare = windowCpu_ / f.steadyWindowSeconds;
      f.memoryPerCallKiB = (static_cast<double>(windowRss1_) - static_cast<double>(rssBefore)) / 1024.0 / calls_;
      f.growthPerCallKiB = (static_cast<double>(windowRss1_) - static_cast<double>(windowRss0_)) / 1024.0 / calls_;
      f.descriptorsPerCall = static_cast<double>(windowDescriptors_ - descriptorsBefore) / calls_;
    } else if (callSeconds > 0) {
      f.cpuUsPerCallSecond = wholeRunCpu * 1e6 / callSeconds;
    }
  }

 private:
  int calls_;
  pf::Duration callLength_;
  int connected_ = 0;
  int promptsPlayed_ = 0;
  int finished_ = 0;
  bool allConnected_ = false;
  bool allUpAtOnce_ = false;
  int windowDescriptors_ = 0;
  double setupCpu0_ = 0, setupCpu_ = 0;
  pf::TimePoint setupWall0_{0};
  pf::Duration setupWall_{0};
  pf::TimePoint firstPlay_{pf::TimePoint::max()};
  double windowCpu0_ = 0, windowCpu_ = 0;
  std::size_t windowRss0_ = 0, windowRss1_ = 0;
  pf::TimePoint window0_{-1};
  pf::Duration window_{0};
  double teardownCpu0_ = 0, teardownCpu_ = 0;
};

// Looks at a share of the calls' lag every tick, so that every call is
// looked at once per sample period, and on every tick at every call whose
// prompt has not reached the far end yet or is about to end.
class LagSampler {
 public:
  explicit LagSampler(std::vector<std::unique_ptr<SimulatedCall>>& calls) : calls_(calls) {}
  void Start() { Tick(); }
  void Stop() { stopped_ = true; }
  void Waiting(SimulatedCall& call) { waiting_.push_back(&call); }

 private:
  void Tick() {
    if (stopped_) return;
    const pf::TimePoint now = pf::Clock::Now();
    std::erase_if(waiting_, [now](SimulatedCall* c) { return c->SampleLag(now) || c->finished(); });
    for (auto& c : calls_)
      if (c->NearPromptEnd(now)) c->SampleLag(now);
    const std::size_t share = (calls_.size() + kSampleTicks - 1) / kSampleTicks;
    for (std::size_t i = 0; i < share && !calls_.empty(); ++i) {
      calls_[next_]->SampleLag(now);
      next_ = (next_ + 1) % calls_.size();
    }
    pf::ScheduleAfter(kSamplePeriod / kSampleTicks, [this] { Tick(); });
  }

  std::vector<std::unique_ptr<SimulatedCall>>& calls_;
  std::vector<SimulatedCall*> waiting_;
  std::size_t next_ = 0;
  bool stopped_ = false;
};

}  // namespace

bool RunCalls(const Options& o, RunFigures& f, std::string& error) {
  f.calls = o.calls;
  f.onlineCores = OnlineCores();
  f.core = PinToOneCore(o.cpu);
  if (o.virtualTime) pf::Clock::UseVirtualTime();
  // A call that cannot open its files fails for a reason that is not the
  // core's: such a run is refused before it starts.
  f.descriptorLimit = RaiseDescriptorLimit();
  const long needed = (o.record ? static_cast<long>(o.calls) : 0) + 1 + OpenDescriptors() + kSpareDescriptors;
  if (f.descriptorLimit > 0 && needed > f.descriptorLimit) {
    error = std::to_string(o.calls) + " calls need about " + std::to_string(needed) +
            " file descriptors (a recording per call), but the process may open " +
            std::to_string(f.descriptorLimit) +
            "; raise the hard limit (ulimit -Hn, or LimitNOFILE= for a service) or run fewer calls";
    return false;
  }

  TempFolder folder;
  if (!folder.ok()) {
    error = "cannot make a temporary folder";
    return false;
  }
  CallPlan plan;
  const PromptFormat format = o.prompt == PromptKind::k8k ? PromptFormat{8000, 1} : PromptFormat{44100, 2};
  const std::string promptPath = folder.path() + "/prompt.wav";
  if (WritePrompt(promptPath, format, o.seconds) == 0) {
    error = "cannot write the prompt " + promptPath;
    return false;
  }
  plan.promptPath = text::FromAnsi(promptPath);
  plan.promptHeardBytes = static_cast<std::uint64_t>(o.seconds * 8000) * 2;
  plan.playBuffer = o.playBuffer;
  plan.record = o.record;
  plan.recordFolder = folder.path();
  plan.recordBuffer = o.recordBuffer;

  const std::string voicePath = folder.path() + "/caller.wav";
  if (o.record && WritePrompt(voicePath, PromptFormat{8000, 1}, 1.0) == 0) {
    error = "cannot write the caller's voice " + voicePath;
    return false;
  }
  ConfigureLines(o.calls, o.record ? voicePath : std::string{});
  Phases phases(o.calls, o.seconds);
  const std::size_t rssBefore = ResidentBytes();
  const int descriptorsBefore = OpenDescriptors();
  const double cpuBefore = ProcessCpuSeconds();
  std::vector<std::unique_ptr<SimulatedCall>> calls;
  calls.reserve(static_cast<std::size_t>(o.calls));
  for (int i = 0; i < o.calls; ++i) {
    calls.push_back(std::make_unique<SimulatedCall>(static_cast<std::uint32_t>(i), plan, phases));
    if (ResultCode r = calls.back()->Open(); r != 0) {
      error = "line " + std::to_string(i) + " did not open: " + std::to_string(r);
      return false;
    }
  }
  f.openCpuSeconds = ProcessCpuSeconds() - cpuBefore;

  const pf::TimePoint t0 = pf::Clock::Now() + 100ms;
  const pf::Duration spread =
      o.burst ? pf::Duration{0}
              : std::chrono::duration_cast<pf::Duration>(std::chrono::duration<double>(o.spreadSeconds));
  for (int i = 0; i < o.calls; ++i) calls[i]->Offer(t0 + spread * i / o.calls);
  pf::ScheduleAt(t0, [&phases] { phases.Begin(); });
  LagSampler sampler(calls);
  phases.onConnected = [&sampler](SimulatedCall& call) { sampler.Waiting(call); };
  pf::ScheduleAt(t0, [&sampler] { sampler.Start(); });

  const double cpuRun0 = ProcessCpuSeconds();
  const auto limit = std::chrono::duration_cast<pf::Duration>(std::chrono::duration<double>(
      o.seconds + (o.burst ? 0 : o.spreadSeconds) + 60.0));
  pf::RunUntil([&phases] { return phases.AllFinished(); }, limit);
  sampler.Stop();
  const double wholeRunCpu = ProcessCpuSeconds() - cpuRun0;

  std::vector<std::int64_t> lags, starts;
  for (auto& c : calls) {
    lags.push_back(c->maxLagUs());
    starts.push_back(c->startDelayUs() < 0 ? std::numeric_limits<std::int64_t>::max() : c->startDelayUs());
    const bool late = c->maxLagUs() > kLateLagUs || !c->promptComplete() || (o.record && !c->recordingComplete()) ||
                      c->failures() > 0 || !c->finished();
    f.lateCalls += late;
    f.incompletePrompts += !c->promptComplete();
    f.incompleteRecordings += o.record && !c->recordingComplete();
    f.failedCalls += c->failures() > 0;
    f.unfinishedCalls += !c->finished();
  }
  std::sort(lags.begin(), lags.end());
  f.maxLagUs = lags.back();
  f.medianMaxLagUs = lags[lags.size() / 2];
  std::sort(starts.begin(), starts.end());
  f.maxStartDelayUs = starts.back();
  f.medianStartDelayUs = starts[starts.size() / 2];
  phases.Fill(f, wholeRunCpu, o.calls * o.seconds, rssBefore, descriptorsBefore);
  for (auto& c : calls) c->Close();
  pf::ProcessPendingMessages();
  calls.clear();
  return true;
}

std::string RunFailure(const RunFigures& f, double callSeconds) {
  if (f.unfinishedCalls > 0) return std::to_string(f.unfinishedCalls) + " calls did not finish";
  if (!f.allConnected) return "not every call got its prompt started";
  if (f.setupWallSeconds > callSeconds) return "setting the calls up took longer than a call lasts";
  if (!f.allUpAtOnce) return "not every call was up at once";
  if (f.lateCalls > 0) return std::to_string(f.lateCalls) + " calls late, incomplete or failed";
  return {};
}

}  // namespace corvane::bench

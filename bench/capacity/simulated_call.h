// One simulated call as a host would run it: a cTapi control on its own
// line and a cWave control on the line's wave devices. The far end offers
// the call; the host answers it at once, plays the prompt into it while
// recording the caller, and hangs up when the prompt has played.
#pragma once

#include <cstdint>
#include <string>

#include "corvane/ctapi.h"
#include "corvane/cwave.h"
#include "corvane/platform/clock.h"
#include "corvane/platform/control_container.h"
#include "corvane/platform/sim_telephony.h"

namespace corvane::bench {

// What every call of a run does.
struct CallPlan {
  std::u16string promptPath;
  // Bytes the far end hears of the whole prompt (8 kHz 16-bit mono).
  std::uint64_t promptHeardBytes = 0;
  std::int32_t playBuffer = 0;
  bool record = true;
  std::string recordFolder;
  std::int32_t recordBuffer = 8000;
};

class SimulatedCall;

// Told of each call's milestones, for the run's phase figures.
class CallObserver {
 public:
  virtual void Connected(SimulatedCall& call) = 0;
  virtual void PromptPlayed(SimulatedCall& call) = 0;
  virtual void Finished(SimulatedCall& call) = 0;

 protected:
  ~CallObserver() = default;
};

class SimulatedCall {
 public:
  SimulatedCall(std::uint32_t line, const CallPlan& plan, CallObserver& observer);
  SimulatedCall(const SimulatedCall&) = delete;
  SimulatedCall& operator=(const SimulatedCall&) = delete;

  // Initialises the wave control and opens the line; 0 or the first
  // failing step's code.
  ResultCode Open();
  // The far end offers the call at `at`.
  void Offer(platform::TimePoint at);
  // Compares what the far end has heard of the prompt with how long it has
  // been playing since the far end first heard it. Until then it notes
  // when that was: the start delay. Returns whether the prompt has started.
  bool SampleLag(platform::TimePoint now);
  // Whether the prompt should have all but reached the far end by `now`
  // and has not been seen complete yet: such a call is looked at on every
  // sampler tick, so that its last sample comes right after its end.
  bool NearPromptEnd(platform::TimePoint now) const;
  // Ends both controls' work.
  void Close();

  std::uint32_t line() const { return line_; }
  bool playing() const { return playing_; }
  bool finished() const { return finished_; }
  // Largest lag seen, in microseconds.
  std::int64_t maxLagUs() const { return maxLagUs_; }
  // From PlayStart to the far end's first audio, in microseconds (-1 when
  // it never came).
  std::int64_t startDelayUs() const { return promptStarted_ ? (firstHeard_ - playStart_).count() : -1; }
  bool promptComplete() const { return promptComplete_; }
  bool recordingComplete() const { return recordingComplete_; }
  std::uint64_t meterReadings() const { return meterReadings_; }
  // Steps that failed (a non-zero result or an Err event).
  int failures() const { return failures_; }
  platform::TimePoint playStart() const { return playStart_; }

 private:
  void HookLine();
  void HookWave();
  void StartMedia();
  void StartRecording();
  void PromptDone();
  void RecordingDone();
  void Fail(const char* step, std::int32_t code);
  void MaybeFinished();

  std::uint32_t line_;
  const CallPlan& plan_;
  CallObserver& observer_;
  platform::ControlSite site_;
  cWave wave_;
  cTapi tapi_;
  platform::sim::FarEnd far_;

  bool playing_ = false;
  bool promptDone_ = false;
  bool idle_ = false;
  bool finished_ = false;
  bool recording_ = false;
  bool promptComplete_ = false;
  bool recordingComplete_ = false;
  int failures_ = 0;
  platform::TimePoint playStart_{0};
  platform::TimePoint recordStart_{0};
  platform::TimePoint recordStop_{0};
  std::string recordPath_;
  std::uint64_t analysedBytes_ = 0;
  std::uint64_t meterReadings_ = 0;
  std::int64_t maxLagUs_ = 0;
  bool promptStarted_ = false;
  bool heardAll_ = false;  // the far end has heard the whole prompt
  platform::TimePoint firstHeard_{0};
};

}  // namespace corvane::bench

// The scripted callers of the embedded line: who calls, what they say in
// which voice, and how each ends the message. The far end plays them one
// after another, each as a person would: it rings until the machine
// answers, listens for the beep, speaks, and then hangs up, presses # or
// stays on the line in silence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvane/platform/clock.h"
#include "corvane/platform/sim_telephony.h"
#include "tools/answering_machine/speech.h"

namespace corvane::tools::am {

enum class Ending { kHangUp, kHash, kSilence };

struct Caller {
  platform::sim::CallerInfo id;
  std::string words;
  Voice voice;
  Ending ending = Ending::kHangUp;
};

// Three callers: one leaves a message and hangs up, one (with a blocked
// number) presses # when done, one says a few words and then stays silent.
std::vector<Caller> DefaultCallers();

// What the far end says, in the line's format (8 kHz 16-bit mono), and the
// file it plays it from.
struct CallerVoice {
  Caller caller;
  std::string path;
  std::vector<std::int16_t> samples;
};

// Speaks every caller's words and writes them, converted to the line's
// format, into `dir`. nullopt with a reason in `error` on failure.
std::optional<std::vector<CallerVoice>> PrepareCallers(const std::vector<Caller>& callers, const std::string& dir,
                                                       std::string* error);

// The frequency and length of the machine's beep, which the callers listen
// for before they speak.
inline constexpr double kBeepHz = 1000.0;
inline constexpr double kBeepSeconds = 0.4;

// What happened on the far end of one call.
struct FarEndCall {
  int caller = 0;  // index into the voices
  bool answered = false;
  bool heardBeep = false;
  std::optional<platform::TimePoint> speechStart;  // when the caller began to speak
  bool done = false;
};

// Runs the callers on line 0: `calls` calls, cycling through the voices.
// Every step is a timed event on the platform clock, so the same script
// runs in real time or on the virtual clock.
class FarEndScript {
 public:
  FarEndScript(std::vector<CallerVoice> voices, int calls);

  // Schedules the first call shortly after now.
  void Start();
  bool Finished() const { return finished_; }
  const std::vector<FarEndCall>& Calls() const { return calls_; }
  const CallerVoice& VoiceOf(const FarEndCall& call) const { return voices_[static_cast<std::size_t>(call.caller)]; }

 private:
  void Offer(int index);
  void RingIfOffered(int index, int ring);
  void Listen(int index);
  void Speak(int index);
  void EndMessage(int index);
  void CallOver(int index);
  bool IsCurrent(int index) const;

  std::vector<CallerVoice> voices_;
  int total_;
  std::vector<FarEndCall> calls_;
  platform::sim::FarEnd far_{0};
  platform::sim::FarCallId current_ = 0;
  std::size_t heardUpTo_ = 0;   // bytes of received audio already looked at
  int beepFrames_ = 0;          // consecutive frames of beep
  platform::TimePoint connectedAt_{};
  bool finished_ = false;
};

}  // namespace corvane::tools::am

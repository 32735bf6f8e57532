/*
 * Prepares the callers' speech as WAV files and plays scripted calls from the far end of a
 * simulated line. A call is a chain of timed events: Offer starts the ringing and the polling in
 * Listen, Listen notices the answer and the end of the beep and schedules Speak, and Speak
 * schedules EndMessage. Only Listen notices that a call is over; CallOver then offers the next.
 * current_, heardUpTo_ and beepFrames_ belong to the latest call, so a delayed step first checks
 * that its call is still that one. The events hold a pointer to the script, which must outlive
 * them.
 */
#include "tools/answering_machine/callers.h"

#include <cmath>
#include <cstdio>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sim_audio.h"
#include "tools/answering_machine/log.h"

namespace corvane::tools::am {

namespace pf = corvane::platform;
using namespace std::chrono_literals;
namespace sim = corvane::platform::sim;

namespace {

constexpr pf::Duration kRingGap = 800ms;
constexpr int kMaxRings = 10;              // then the caller gives up
constexpr pf::Duration kListenStep = 20ms;  // one frame of 160 samples
// Counted from the answer, so the greeting and the beep together have to fit into it.
constexpr pf::Duration kGiveUpWaitingForBeep = 40s;
constexpr pf::Duration kAfterBeep = 250ms;
constexpr pf::Duration kAfterWords = 500ms;
constexpr pf::Duration kBetweenCalls = 1s;
constexpr int kFrame = 160;
// The beep of kBeepSeconds fills 20 frames, so this leaves ample room for frames it covers only
// partly.
constexpr int kBeepFramesNeeded = 5;  // 100 ms of steady tone

// True when a 20 ms frame at 8 kHz is the beep: loud, and nearly all of its
// energy at the beep's frequency (one exact bin of the frame).
bool IsBeepFrame(const std::int16_t* s) {
  constexpr double kPi = 3.14159265358979323846;
  // The Goertzel method measures a single frequency. 1000 Hz is bin 20 of a 160-sample frame (1000
  // * 160 / 8000); a tone between two bins would spread its energy and lower the ratio tested
  // below.
  const double w = 2 * kPi * kBeepHz / 8000.0;
  const double coeff = 2 * std::cos(w);
  double q1 = 0, q2 = 0, energy = 0;
  for (int i = 0; i < kFrame; ++i) {
    const double q0 = coeff * q1 - q2 + s[i];
    q2 = q1;
    q1 = q0;
    energy += static_cast<double>(s[i]) * s[i];
  }
  const double power = q1 * q1 + q2 * q2 - coeff * q1 * q2;  // |X(k)|^2
  const double rms = std::sqrt(energy / kFrame);
  // A pure tone of amplitude A gives power 6400 A² and energy 80 A², so the ratio is 80 / 80 = 1.
  // The loudness test comes first and keeps a silent frame from dividing by zero.
  return rms > 1000 && power / (energy * kFrame / 2) > 0.8;
}

std::string Seconds(std::size_t samples) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(samples) / 8000.0);
  return text;
}

}  // namespace

// One caller for each Ending, so three calls in a row try every way a message can end.
std::vector<Caller> DefaultCallers() {
  std::vector<Caller> c(3);
  c[0].id = {pf::LINECALLPARTYID_ADDRESS | pf::LINECALLPARTYID_NAME, "5550101", "Ada Lovelace"};
  c[0].words = "Hello, this is Ada. The engine drawings are ready. Please call me back this afternoon.";
  c[0].voice = {"en+f3", 170, 60};
  c[0].ending = Ending::kHangUp;
  c[1].id = {pf::LINECALLPARTYID_BLOCKED, "", ""};
  c[1].words = "Hi, it is me again. I will press the hash key when I am done.";
  c[1].voice = {"en+m3", 180, 40};
  c[1].ending = Ending::kHash;
  c[2].id = {pf::LINECALLPARTYID_ADDRESS | pf::LINECALLPARTYID_NAME, "5550103", "Grace Hopper"};
  c[2].words = "Hello? Is anybody there?";
  c[2].voice = {"en-us+f2", 170, 55};
  c[2].ending = Ending::kSilence;
  return c;
}

// The result keeps the order of `callers`. The first failure ends the work, and files written
// before it stay in `dir`.
std::optional<std::vector<CallerVoice>> PrepareCallers(const std::vector<Caller>& callers, const std::string& dir,
                                                       std::string* error) {
  std::vector<CallerVoice> out;
  const pf::WAVEFORMATEX line = sim::LineAudioFormat();
  for (std::size_t i = 0; i < callers.size(); ++i) {
    std::optional<Audio> spoken = Speak(callers[i].words, callers[i].voice, error);
    if (!spoken) return std::nullopt;
    std::optional<Audio> onLine = Convert(*spoken, line, error);
    if (!onLine) return std::nullopt;
    // The samples are the same audio as the file, which lets Speak work out how long the file
    // plays.
    CallerVoice v{callers[i], dir + "/caller-" + std::to_string(i + 1) + ".wav", Samples16(*onLine)};
    if (ResultCode r = WriteWav(v.path, *onLine)) {
      if (error) *error = "cannot write " + v.path + " (error " + std::to_string(r) + ")";
      return std::nullopt;
    }
    out.push_back(std::move(v));
  }
  return out;
}

FarEndScript::FarEndScript(std::vector<CallerVoice> voices, int calls) : voices_(std::move(voices)), total_(calls) {}

void FarEndScript::Start() {
  sim::SetFarEndAudioSource(far_.line(), sim::SimAudioSource::Silence());
  // Without voices Offer would take a remainder by zero, so an empty script finishes at once.
  if (total_ <= 0 || voices_.empty()) {
    finished_ = true;
    return;
  }
  pf::ScheduleAfter(300ms, [this] { Offer(0); });
}

// `index` must equal the number of calls so far, because it becomes the position of the new entry
// in calls_. With three voices, call 3 uses voice 0 again.
void FarEndScript::Offer(int index) {
  FarEndCall call;
  call.caller = index % static_cast<int>(voices_.size());
  calls_.push_back(call);
  heardUpTo_ = 0;
  beepFrames_ = 0;
  const pf::TimePoint now = pf::Clock::Now();
  current_ = far_.OfferCall(now, VoiceOf(calls_.back()).caller.id);
  RingIfOffered(index, 1);
  pf::ScheduleAt(now + kListenStep, [this, index] { Listen(index); });
}

// Rings while the call is offered; a caller nobody answers hangs up.
void FarEndScript::RingIfOffered(int index, int ring) {
  // Rings fall 300 ms after the offer and then every 800 ms, the tenth at 7.5 s; the eleventh
  // step, at 8.3 s, hangs up instead. An answer ends the chain, as the state is no longer
  // OFFERING.
  pf::ScheduleAfter(ring == 1 ? 300ms : kRingGap, [this, index, ring] {
    if (!IsCurrent(index) || far_.CallState(current_) != pf::LINECALLSTATE_OFFERING) return;
    if (ring > kMaxRings) {
      far_.HangUp(pf::Clock::Now(), current_);
      return;
    }
    far_.Ring(pf::Clock::Now(), current_);
    RingIfOffered(index, ring + 1);
  });
}

// Every 20 ms: follows the call's state and, until the caller speaks,
// listens to what the machine plays for the end of its beep.
void FarEndScript::Listen(int index) {
  // The reference stays valid because calls_ grows only in Offer, which runs as an event of its
  // own.
  FarEndCall& call = calls_[static_cast<std::size_t>(index)];
  const pf::DWORD state = far_.CallState(current_);
  if (state == 0 || state == pf::LINECALLSTATE_IDLE) {
    // Returning without a new event ends the polling, so CallOver runs once per call.
    CallOver(index);
    return;
  }
  if (state == pf::LINECALLSTATE_CONNECTED && !call.answered) {
    call.answered = true;
    connectedAt_ = pf::Clock::Now();
    // Offsets in heardUpTo_ count from this point; sound from before the answer must not be taken
    // for the beep.
    sim::ClearFarEndReceivedAudio(far_.line());
  }
  if (call.answered && !call.heardBeep) {
    const std::vector<std::uint8_t> heard = sim::FarEndReceivedAudio(far_.line());
    // The beep ends with a frame that is not the beep, or with the line
    // going quiet: nothing more played.
    if (heardUpTo_ + 2 * kFrame > heard.size() && beepFrames_ >= kBeepFramesNeeded) {
      // Set together with the scheduling, so that Speak is scheduled only once.
      call.heardBeep = true;
      pf::ScheduleAfter(kAfterBeep, [this, index] { Speak(index); });
    }
    while (!call.heardBeep && heardUpTo_ + 2 * kFrame <= heard.size()) {
      std::int16_t frame[kFrame];
      for (int i = 0; i < kFrame; ++i)
        frame[i] = static_cast<std::int16_t>(heard[heardUpTo_ + 2 * i] | (heard[heardUpTo_ + 2 * i + 1] << 8));
      heardUpTo_ += 2 * kFrame;
      if (IsBeepFrame(frame)) {
        ++beepFrames_;
      } else if (beepFrames_ >= kBeepFramesNeeded) {
        call.heardBeep = true;  // the beep has just ended
        pf::ScheduleAfter(kAfterBeep, [this, index] { Speak(index); });
        break;
      } else {
        // A tone that breaks off early starts the count again: three beep frames followed by
        // speech count as none.
        beepFrames_ = 0;
      }
    }
    // Only hangs up; the next poll sees the new state and closes the call.
    if (!call.heardBeep && pf::Clock::Now() - connectedAt_ > kGiveUpWaitingForBeep) far_.HangUp(pf::Clock::Now(), current_);
  }
  pf::ScheduleAfter(kListenStep, [this, index] { Listen(index); });
}

void FarEndScript::Speak(int index) {
  FarEndCall& call = calls_[static_cast<std::size_t>(index)];
  if (!IsCurrent(index) || far_.CallState(current_) != pf::LINECALLSTATE_CONNECTED) return;
  const CallerVoice& voice = VoiceOf(call);
  sim::SetFarEndAudioSource(far_.line(), sim::SimAudioSource::WavFile(voice.path, false));
  call.speechStart = pf::Clock::Now();
  Log("far end: the caller heard the beep and speaks for " + Seconds(voice.samples.size()) + " s");
  // Microseconds, multiplied before dividing to keep fractions of a second: 12000 samples give
  // 1500000, and EndMessage follows 2 s after the start.
  const auto words = pf::Duration(static_cast<std::int64_t>(voice.samples.size() * 1000000 / 8000));
  pf::ScheduleAfter(words + kAfterWords, [this, index] { EndMessage(index); });
}

// Only kHangUp ends the call from this side. After # or silence it lasts until the line goes idle,
// which Listen keeps watching for.
void FarEndScript::EndMessage(int index) {
  const FarEndCall& call = calls_[static_cast<std::size_t>(index)];
  if (!IsCurrent(index) || far_.CallState(current_) != pf::LINECALLSTATE_CONNECTED) return;
  switch (VoiceOf(call).caller.ending) {
    case Ending::kHangUp:
      Log("far end: the caller hangs up");
      far_.HangUp(pf::Clock::Now(), current_);
      break;
    case Ending::kHash:
      Log("far end: the caller presses #");
      far_.PressDigit(pf::Clock::Now(), '#', current_);
      break;
    case Ending::kSilence:
      Log("far end: the caller stays on the line and says nothing more");
      break;
  }
}

// Steps are scheduled ahead; one that falls due after its call is over
// does nothing.
bool FarEndScript::IsCurrent(int index) const {
  // The last call stays the latest during the pause before the next offer, so `done` has to be
  // checked too.
  return index == static_cast<int>(calls_.size()) - 1 && !calls_.back().done;
}

void FarEndScript::CallOver(int index) {
  calls_[static_cast<std::size_t>(index)].done = true;
  // Quiet again, so the next call does not start with this caller's words.
  sim::SetFarEndAudioSource(far_.line(), sim::SimAudioSource::Silence());
  // With three calls in total, index 2 is the last.
  if (index + 1 >= total_) {
    finished_ = true;
    return;
  }
  pf::ScheduleAfter(kBetweenCalls, [this, index] { Offer(index + 1); });
}

}  // namespace corvane::tools::am

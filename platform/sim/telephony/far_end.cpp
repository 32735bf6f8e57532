// The public face of the simulated provider: its configuration, the far
// end's script and the far end's audio. Each step is a timed event that
// finds the provider installed when it runs, so a step left over from an
// earlier configuration acts on the current one or on nothing, never on a
// provider that is gone.
#include <mutex>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sim_audio.h"
#include "corvane/platform/sim_telephony.h"
#include "platform/sim/telephony/far_end_engine.h"
#include "platform/sim/telephony/sim_provider.h"

namespace corvane::platform::sim {

using telephony::FarEndEngine;
using telephony::InstalledSimProvider;
using telephony::SimProvider;
using telephony::TelephonyMutex;

namespace {
// Runs fn at the given time with the telephony mutex held throughout. The engine is built anew for
// each step and carries nothing over to the next. Since fn runs after the scheduling call has
// returned, it must own everything it captures.
void Step(TimePoint at, std::function<void(FarEndEngine&)> fn) {
  ScheduleAt(at, [fn = std::move(fn)] {
    std::lock_guard lock(TelephonyMutex());
    if (SimProvider* p = InstalledSimProvider()) {
      FarEndEngine far(*p);
      fn(far);
    }
  });
}

// What a query answers from the installed simulated provider, or `none`.
template <typename T, typename Fn>
T Ask(T none, Fn fn) {
  // The mutex is held until fn has returned, so fn should hand back a copy; a pointer into the
  // provider would outlive the lock.
  std::lock_guard lock(TelephonyMutex());
  SimProvider* p = InstalledSimProvider();
  return p ? fn(*p) : none;
}

// The audio of a simulated line, or nullptr.
simline::LineAudio* AudioOf(SimProvider& p, std::uint32_t line) {
  // The pointer leads into the provider, so a caller keeps the telephony mutex for as long as it
  // uses it.
  simline::SimLine* l = p.Line(line);
  return l ? &l->audio() : nullptr;
}
}  // namespace

void ConfigureSimTelephony(const SimTelephonyConfig& config) {
  // The factory captures config by reference, so it may be called only before this function
  // returns.
  telephony::InstallTelephonyProvider(
      [&config](telephony::ProviderEvents& events) { return std::make_unique<SimProvider>(events, config); });
}

SimTelephonyConfig CurrentSimTelephonyConfig() {
  // The lambda's deduced return type drops any reference, so the configuration is copied while the
  // mutex is held.
  return Ask(SimTelephonyConfig{}, [](SimProvider& p) { return p.config(); });
}

SimDialogRecord SimDialogHistory() {
  return Ask(SimDialogRecord{}, [](SimProvider& p) { return p.dialogs(); });
}

// Without a simulated provider the answer is on-hook, which a caller cannot tell from a phone that
// really is on its hook.
DWORD SimHookSwitchMode(DWORD phoneDeviceId, DWORD hookSwitchDev) {
  return Ask(PHONEHOOKSWITCHMODE_ONHOOK,
             [&](SimProvider& p) { return p.HookSwitchMode(phoneDeviceId, hookSwitchDev); });
}

// Takes effect at once, not as a timed step. With no provider or no such line it does nothing and
// remembers nothing, so the provider has to be configured first.
void SetFarEndAudioSource(std::uint32_t line, const SimAudioSource& source) {
  std::lock_guard lock(TelephonyMutex());
  if (SimProvider* p = InstalledSimProvider())
    if (auto* audio = AudioOf(*p, line)) audio->SetVoice(source);
}

// An empty result can mean no provider, no such line, or nothing heard yet.
std::vector<std::uint8_t> FarEndReceivedAudio(std::uint32_t line) {
  return Ask(std::vector<std::uint8_t>{}, [line](SimProvider& p) {
    auto* audio = AudioOf(p, line);
    return audio ? audio->Heard() : std::vector<std::uint8_t>{};
  });
}

// Asks for the count alone, which spares a caller that is only waiting for audio from copying all
// of it.
std::size_t FarEndReceivedBytes(std::uint32_t line) {
  return Ask(std::size_t{0}, [line](SimProvider& p) {
    auto* audio = AudioOf(p, line);
    return audio ? audio->HeardBytes() : std::size_t{0};
  });
}

void ClearFarEndReceivedAudio(std::uint32_t line) {
  std::lock_guard lock(TelephonyMutex());
  if (SimProvider* p = InstalledSimProvider())
    if (auto* audio = AudioOf(*p, line)) audio->ClearHeard();
}

FarEnd::FarEnd(DWORD lineDeviceId) : line_(lineDeviceId) {}

bool FarEnd::AudioConnected() const {
  // Capturing this works here because Ask calls the lambda before it returns; the timed steps
  // below copy line_ instead.
  return Ask(false, [this](SimProvider& p) {
    auto* audio = AudioOf(p, line_);
    return audio && audio->Connected();
  });
}

FarCallId FarEnd::OfferCall(TimePoint at, const CallerInfo& caller, DWORD mediaModes) const {
  // The id is reserved now, not when the step runs, so the caller can script the rest of the call
  // with it straight away: an offer at 1 s, then HangUp at 5 s with the returned id. An id comes
  // back even if the step later finds no provider and offers nothing.
  const FarCallId id = SimProvider::ReserveCall();
  // A local copy, because naming line_ in the lambda would capture this, and the FarEnd may be
  // destroyed before the step runs. The other timed methods do the same.
  DWORD line = line_;
  Step(at, [line, id, caller, mediaModes](FarEndEngine& far) { far.Offer(line, id, caller, mediaModes); });
  return id;
}

void FarEnd::Ring(TimePoint at, FarCallId call) const {
  DWORD line = line_;
  Step(at, [line, call](FarEndEngine& far) { far.Ring(line, call); });
}

void FarEnd::ChangeCallerInfo(TimePoint at, const CallerInfo& caller, FarCallId call) const {
  DWORD line = line_;
  Step(at, [line, call, caller](FarEndEngine& far) { far.ChangeCallerInfo(line, call, caller); });
}

void FarEnd::Dialing(TimePoint at, FarCallId call) const {
  DWORD line = line_;
  // Dialing and Proceeding differ only in the state they hand to Progress.
  Step(at, [line, call](FarEndEngine& far) { far.Progress(line, call, LINECALLSTATE_DIALING); });
}

void FarEnd::Proceeding(TimePoint at, FarCallId call) const {
  DWORD line = line_;
  Step(at, [line, call](FarEndEngine& far) { far.Progress(line, call, LINECALLSTATE_PROCEEDING); });
}

void FarEnd::Answer(TimePoint at, FarCallId call) const {
  DWORD line = line_;
  Step(at, [line, call](FarEndEngine& far) { far.Answer(line, call); });
}

void FarEnd::Reject(TimePoint at, bool busy, FarCallId call) const {
  DWORD line = line_;
  Step(at, [line, call, busy](FarEndEngine& far) { far.Reject(line, call, busy); });
}

void FarEnd::HangUp(TimePoint at, FarCallId call) const {
  DWORD line = line_;
  Step(at, [line, call](FarEndEngine& far) { far.HangUp(line, call); });
}

void FarEnd::PressDigit(TimePoint at, char digit, FarCallId call) const {
  DWORD line = line_;
  Step(at, [line, call, digit](FarEndEngine& far) { far.PressDigit(line, call, digit); });
}

void FarEnd::PressDigits(TimePoint at, std::string_view digits, Duration gap, FarCallId call) const {
  // One step for each digit, the first at the start time: "123" from 2 s with a gap of 100 ms is
  // pressed at 2.0, 2.1 and 2.2 s. Each character is copied into its step, so the view need not
  // outlive this call.
  for (char d : digits) {
    PressDigit(at, d, call);
    at += gap;
  }
}

std::string FarEnd::ReceivedDigits(FarCallId call) const {
  // Answers from the present state; scripted steps still waiting for their time have had no effect
  // on it.
  return Ask(std::string{}, [&](SimProvider& p) { return FarEndEngine(p).ReceivedDigits(line_, call); });
}

DWORD FarEnd::CallState(FarCallId call) const {
  // The 0 here is the answer when no simulated provider is installed.
  return Ask(DWORD{0}, [&](SimProvider& p) { return FarEndEngine(p).CallState(line_, call); });
}

std::string FarEnd::DialedNumber(FarCallId call) const {
  return Ask(std::string{}, [&](SimProvider& p) { return FarEndEngine(p).DialedNumber(line_, call); });
}

void FarEnd::OnOutgoingCall(std::function<void(FarCallId, const std::string&)> handler) const {
  std::lock_guard lock(TelephonyMutex());
  // Goes straight to the provider installed now; with none the handler is dropped, so configure
  // the provider before setting it. OnDigitReceived follows the same rule.
  if (SimProvider* p = InstalledSimProvider()) FarEndEngine(*p).OnOutgoingCall(line_, std::move(handler));
}

void FarEnd::OnDigitReceived(std::function<void(FarCallId, char)> handler) const {
  std::lock_guard lock(TelephonyMutex());
  if (SimProvider* p = InstalledSimProvider()) FarEndEngine(*p).OnDigitReceived(line_, std::move(handler));
}

}  // namespace corvane::platform::sim

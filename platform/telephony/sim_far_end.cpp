// The public face of the simulated provider: its configuration and the far
// end's script steps. Each step is a timed event that finds the provider
// installed when it runs, so a step left over from an earlier configuration
// acts on the current one or on nothing, never on a provider that is gone.
#include <mutex>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sim_telephony.h"
#include "platform/telephony/service.h"
#include "platform/telephony/sim_provider.h"

namespace corvane::platform::sim {

using telephony::CurrentSimProvider;
using telephony::SimProvider;
using telephony::TelephonyMutex;
using telephony::TheService;

namespace {
// The step runs later and under the lock, so fn must own what it uses; the callers below capture
// by value for that reason.
void Step(TimePoint at, std::function<void(SimProvider&)> fn) {
  ScheduleAt(at, [fn = std::move(fn)] {
    std::lock_guard lock(TelephonyMutex());
    fn(CurrentSimProvider());
  });
}
}  // namespace

void ConfigureSimTelephony(const SimTelephonyConfig& config) {
  std::lock_guard lock(TelephonyMutex());
  // Has to come before the installation, which destroys the provider whose audio is being ended.
  CurrentSimProvider().EndLineAudio();
  TheService().InstallProvider(std::make_unique<SimProvider>(TheService(), config));
}

// Returns a copy, which stays usable after the lock is released and the provider is replaced.
SimTelephonyConfig CurrentSimTelephonyConfig() {
  std::lock_guard lock(TelephonyMutex());
  return CurrentSimProvider().config();
}

SimDialogRecord SimDialogHistory() {
  std::lock_guard lock(TelephonyMutex());
  return CurrentSimProvider().dialogs();
}

DWORD SimHookSwitchMode(DWORD phoneDeviceId, DWORD hookSwitchDev) {
  std::lock_guard lock(TelephonyMutex());
  return CurrentSimProvider().HookSwitchMode(phoneDeviceId, hookSwitchDev);
}

FarEnd::FarEnd(DWORD lineDeviceId) : line_(lineDeviceId) {}

// The id is reserved at once although the call is offered only at the given time, so the script
// can already name the call in later steps, such as a Ring one second after the offer. The lock
// covers just the reservation.
FarCallId FarEnd::OfferCall(TimePoint at, const CallerInfo& caller, DWORD mediaModes) const {
  FarCallId id;
  {
    std::lock_guard lock(TelephonyMutex());
    id = CurrentSimProvider().ReserveCall();
  }
  // Copied to a local so the lambda does not capture this; the FarEnd object may be gone when the
  // step runs. The other steps do the same.
  DWORD line = line_;
  Step(at, [line, id, caller, mediaModes](SimProvider& p) { p.FarOffer(line, id, caller, mediaModes); });
  return id;
}

void FarEnd::Ring(TimePoint at, FarCallId call) const {
  DWORD line = line_;
  Step(at, [line, call](SimProvider& p) { p.FarRing(line, call); });
}

void FarEnd::ChangeCallerInfo(TimePoint at, const CallerInfo& caller, FarCallId call) const {
  DWORD line = line_;
  Step(at, [line, call, caller](SimProvider& p) { p.FarCallerInfo(line, call, caller); });
}

// Differs from Proceeding only in the state handed to FarProgress.
void FarEnd::Dialing(TimePoint at, FarCallId call) const {
  DWORD line = line_;
  Step(at, [line, call](SimProvider& p) { p.FarProgress(line, call, LINECALLSTATE_DIALING); });
}

void FarEnd::Proceeding(TimePoint at, FarCallId call) const {
  DWORD line = line_;
  Step(at, [line, call](SimProvider& p) { p.FarProgress(line, call, LINECALLSTATE_PROCEEDING); });
}

void FarEnd::Answer(TimePoint at, FarCallId call) const {
  DWORD line = line_;
  Step(at, [line, call](SimProvider& p) { p.FarAnswer(line, call); });
}

void FarEnd::Reject(TimePoint at, bool busy, FarCallId call) const {
  DWORD line = line_;
  Step(at, [line, call, busy](SimProvider& p) { p.FarReject(line, call, busy); });
}

void FarEnd::HangUp(TimePoint at, FarCallId call) const {
  DWORD line = line_;
  Step(at, [line, call](SimProvider& p) { p.FarHangUp(line, call); });
}

void FarEnd::PressDigit(TimePoint at, char digit, FarCallId call) const {
  DWORD line = line_;
  Step(at, [line, call, digit](SimProvider& p) { p.FarDigit(line, call, digit); });
}

// Schedules one step per character, the first at the given time: "12#" with a gap of 100 ms is
// pressed at 0, 100 and 200 ms. The text is read now, so it need not outlive the call, and an
// empty one schedules nothing.
void FarEnd::PressDigits(TimePoint at, std::string_view digits, Duration gap, FarCallId call) const {
  for (char d : digits) {
    PressDigit(at, d, call);
    at += gap;
  }
}

// Reads the provider at once instead of scheduling a step, so it shows only what has happened so
// far; steps still waiting have no effect on it. CallState and DialedNumber work the same way.
std::string FarEnd::ReceivedDigits(FarCallId call) const {
  std::lock_guard lock(TelephonyMutex());
  return CurrentSimProvider().FarReceivedDigits(line_, call);
}

DWORD FarEnd::CallState(FarCallId call) const {
  std::lock_guard lock(TelephonyMutex());
  return CurrentSimProvider().FarCallState(line_, call);
}

std::string FarEnd::DialedNumber(FarCallId call) const {
  std::lock_guard lock(TelephonyMutex());
  return CurrentSimProvider().FarDialedNumber(line_, call);
}

// Goes to the provider installed at this moment, unlike a step, which looks the provider up when
// it runs. Configure the simulation first and set the handler afterwards.
void FarEnd::OnOutgoingCall(std::function<void(FarCallId, const std::string&)> handler) const {
  std::lock_guard lock(TelephonyMutex());
  CurrentSimProvider().SetOutgoingHandler(line_, std::move(handler));
}

void FarEnd::OnDigitReceived(std::function<void(FarCallId, char)> handler) const {
  std::lock_guard lock(TelephonyMutex());
  CurrentSimProvider().SetDigitHandler(line_, std::move(handler));
}

}  // namespace corvane::platform::sim

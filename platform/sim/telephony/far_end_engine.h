// The far end of the simulated lines: what a script makes it do on a line's
// calls, and what it knows of them. Made over the installed simulated
// provider for each step (see far_end.cpp); a step naming a call that does
// not exist, or is in no state for it, does nothing.
#pragma once

#include <functional>
#include <string>

#include "platform/sim/telephony/sim_provider.h"

namespace corvane::platform::telephony {

class FarEndEngine {
 public:
  explicit FarEndEngine(SimProvider& provider) : p_(provider) {}

  void Offer(DWORD line, sim::FarCallId id, const sim::CallerInfo& caller, DWORD mediaModes);
  void Ring(DWORD line, sim::FarCallId id);
  void ChangeCallerInfo(DWORD line, sim::FarCallId id, const sim::CallerInfo& caller);
  // A call the host placed moves on (dialing, proceeding, connected...).
  void Progress(DWORD line, sim::FarCallId id, DWORD state);
  void Answer(DWORD line, sim::FarCallId id);
  void Reject(DWORD line, sim::FarCallId id, bool busy);
  void HangUp(DWORD line, sim::FarCallId id);
  void PressDigit(DWORD line, sim::FarCallId id, char digit);

  std::string ReceivedDigits(DWORD line, sim::FarCallId id);
  DWORD CallState(DWORD line, sim::FarCallId id);
  std::string DialedNumber(DWORD line, sim::FarCallId id);
  void OnOutgoingCall(DWORD line, std::function<void(sim::FarCallId, const std::string&)> handler);
  void OnDigitReceived(DWORD line, std::function<void(sim::FarCallId, char)> handler);

 private:
  SimProvider& p_;
};

}  // namespace corvane::platform::telephony

// The far end of the simulated lines, the engine behind the FarEnd script
// API: the steps a script drives (offer, ring, answer, hang up, digits...)
// and what the far end knows of its calls. It acts on the calls of the
// provider it is given; the provider's own role, answering the service's
// requests, is in sim_provider.cpp.
#include "platform/sim/telephony/far_end_engine.h"

namespace corvane::platform::telephony {

namespace {
PartyId ToParty(const sim::CallerInfo& caller) { return PartyId{caller.flags, caller.number, caller.name}; }
bool Active(DWORD state) { return state != 0 && state != LINECALLSTATE_IDLE; }
}  // namespace

void FarEndEngine::Offer(DWORD line, sim::FarCallId id, const sim::CallerInfo& caller, DWORD mediaModes) {
  if (line >= p_.config_.lines.size() || p_.calls_.count(id)) return;
  SimProvider::SimCall& c = p_.AddCall(id, line);
  c.state = LINECALLSTATE_OFFERING;
  DWORD media = mediaModes ? mediaModes : p_.config_.lines[line].offeredMediaModes;
  p_.events_.CallOffered(line, id, ToParty(caller), media);
  // A line delivers the caller identification after the offer.
  p_.events_.CallerIdChanged(id, ToParty(caller));
}

void FarEndEngine::Ring(DWORD line, sim::FarCallId id) {
  SimProvider::SimCall* c = p_.Find(line, id);
  if (!c || c->state != LINECALLSTATE_OFFERING) return;
  p_.events_.LineRinging(line, c->id);
}

void FarEndEngine::ChangeCallerInfo(DWORD line, sim::FarCallId id, const sim::CallerInfo& caller) {
  SimProvider::SimCall* c = p_.Find(line, id);
  if (!c || !Active(c->state)) return;
  p_.events_.CallerIdChanged(c->id, ToParty(caller));
}

void FarEndEngine::Progress(DWORD line, sim::FarCallId id, DWORD state) {
  SimProvider::SimCall* c = p_.Find(line, id);
  if (!c || !c->outbound || !Active(c->state) || c->state == LINECALLSTATE_CONNECTED) return;
  p_.SetState(c->id, state, 0);
}

void FarEndEngine::Answer(DWORD line, sim::FarCallId id) { Progress(line, id, LINECALLSTATE_CONNECTED); }

void FarEndEngine::Reject(DWORD line, sim::FarCallId id, bool busy) {
  SimProvider::SimCall* c = p_.Find(line, id);
  if (!c || !c->outbound || !Active(c->state) || c->state == LINECALLSTATE_CONNECTED) return;
  if (busy)
    p_.SetState(c->id, LINECALLSTATE_BUSY, LINEBUSYMODE_STATION);
  else
    p_.SetState(c->id, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_REJECT);
}

void FarEndEngine::HangUp(DWORD line, sim::FarCallId id) {
  SimProvider::SimCall* c = p_.Find(line, id);
  if (!c || !Active(c->state) || c->state == LINECALLSTATE_DISCONNECTED) return;
  p_.SetState(c->id, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL);
}

void FarEndEngine::PressDigit(DWORD line, sim::FarCallId id, char digit) {
  SimProvider::SimCall* c = p_.Find(line, id);
  if (!c || c->state != LINECALLSTATE_CONNECTED) return;
  const ProviderCallId cid = c->id;
  p_.events_.DigitDetected(cid, digit, LINEDIGITMODE_DTMF);
  // The tone ends after the line's digit duration.
  p_.After(p_.config_.lines[line].digitDuration,
        [cid, digit](SimProvider& self) { self.events_.DigitDetected(cid, digit, LINEDIGITMODE_DTMFEND); });
}

std::string FarEndEngine::ReceivedDigits(DWORD line, sim::FarCallId id) {
  if (id == sim::kNewestCall) {
    // The newest call of the line, idle or not: scripts ask after the end.
    const simline::SimLine* l = p_.Line(line);
    if (!l || l->calls.empty()) return {};
    return p_.calls_.at(l->calls.back()).received;
  }
  const SimProvider::SimCall* c = p_.Find(line, id);
  return c ? c->received : std::string{};
}

DWORD FarEndEngine::CallState(DWORD line, sim::FarCallId id) {
  const SimProvider::SimCall* c = p_.Find(line, id);
  return c ? c->state : 0;
}

std::string FarEndEngine::DialedNumber(DWORD line, sim::FarCallId id) {
  const SimProvider::SimCall* c = p_.Find(line, id);
  return c ? c->dialed : std::string{};
}

void FarEndEngine::OnOutgoingCall(DWORD line, std::function<void(sim::FarCallId, const std::string&)> handler) {
  if (simline::SimLine* l = p_.Line(line)) l->onOutgoingCall = std::move(handler);
}

void FarEndEngine::OnDigitReceived(DWORD line, std::function<void(sim::FarCallId, char)> handler) {
  if (simline::SimLine* l = p_.Line(line)) l->onDigitReceived = std::move(handler);
}


}  // namespace corvane::platform::telephony

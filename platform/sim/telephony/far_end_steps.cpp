// The far end's side of the simulated provider: the steps a script drives
// (offer, ring, answer, hang up, digits...) and what the far end knows of
// its calls. The provider's own role, answering the service's requests,
// is in sim_provider.cpp.
#include "platform/sim/telephony/sim_provider.h"

namespace corvane::platform::telephony {

namespace {
PartyId ToParty(const sim::CallerInfo& caller) { return PartyId{caller.flags, caller.number, caller.name}; }
// A disconnected call still counts as active: it stays so until the host drops it and it goes
// idle.
bool Active(DWORD state) { return state != 0 && state != LINECALLSTATE_IDLE; }
}  // namespace

// Places a new incoming call on the line and reports it, first the offer and then the caller's
// identification.
void SimProvider::FarOffer(DWORD line, sim::FarCallId id, const sim::CallerInfo& caller, DWORD mediaModes) {
  // The range check protects the line's configuration read below, and a repeated id leaves the
  // existing call as it is.
  if (line >= config_.lines.size() || calls_.count(id)) return;
  SimCall& c = calls_[id];
  c.line = line;
  c.state = LINECALLSTATE_OFFERING;
  // Zero media modes stand for the line's configured ones.
  DWORD media = mediaModes ? mediaModes : config_.lines[line].offeredMediaModes;
  events_.CallOffered(line, id, ToParty(caller), media);
  // A line delivers the caller identification after the offer.
  events_.CallerIdChanged(id, ToParty(caller));
}

// Reports a ring only while the call is offering, so a ring that comes after the answer does
// nothing.
void SimProvider::FarRing(DWORD line, sim::FarCallId id) {
  SimCall* c = Find(line, id);
  if (!c || c->state != LINECALLSTATE_OFFERING) return;
  // The id may be kNewestCall, so the call's real key is looked up by comparing addresses in the
  // map.
  for (auto& [cid, call] : calls_)
    if (&call == c) events_.LineRinging(line, cid);
}

void SimProvider::FarCallerInfo(DWORD line, sim::FarCallId id, const sim::CallerInfo& caller) {
  SimCall* c = Find(line, id);
  if (!c || !Active(c->state)) return;
  for (auto& [cid, call] : calls_)
    if (&call == c) events_.CallerIdChanged(cid, ToParty(caller));
}

// Moves on a call the host placed. Incoming calls are refused, and so are connected ones, so a
// step that arrives after the answer can't take the call back to dialing or proceeding.
void SimProvider::FarProgress(DWORD line, sim::FarCallId id, DWORD state) {
  SimCall* c = Find(line, id);
  if (!c || !c->outbound || !Active(c->state) || c->state == LINECALLSTATE_CONNECTED) return;
  for (auto& [cid, call] : calls_)
    if (&call == c) SetState(cid, state, 0);
}

void SimProvider::FarAnswer(DWORD line, sim::FarCallId id) { FarProgress(line, id, LINECALLSTATE_CONNECTED); }

// Ends an attempt the host made: busy leaves the call in the busy state, a refusal disconnects it.
void SimProvider::FarReject(DWORD line, sim::FarCallId id, bool busy) {
  SimCall* c = Find(line, id);
  if (!c || !c->outbound || !Active(c->state) || c->state == LINECALLSTATE_CONNECTED) return;
  for (auto& [cid, call] : calls_) {
    if (&call != c) continue;
    if (busy)
      SetState(cid, LINECALLSTATE_BUSY, LINEBUSYMODE_STATION);
    else
      SetState(cid, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_REJECT);
  }
}

// Works for calls of either direction. A second hang-up is ignored, so the disconnect is reported
// once.
void SimProvider::FarHangUp(DWORD line, sim::FarCallId id) {
  SimCall* c = Find(line, id);
  if (!c || !Active(c->state) || c->state == LINECALLSTATE_DISCONNECTED) return;
  for (auto& [cid, call] : calls_)
    if (&call == c) SetState(cid, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL);
}

void SimProvider::FarDigit(DWORD line, sim::FarCallId id, char digit) {
  SimCall* c = Find(line, id);
  if (!c || c->state != LINECALLSTATE_CONNECTED) return;
  // The delayed end of the tone carries the id rather than the pointer, as the call may be gone by
  // then.
  ProviderCallId cid = 0;
  for (auto& [k, call] : calls_)
    if (&call == c) cid = k;
  events_.DigitDetected(cid, digit, LINEDIGITMODE_DTMF);
  // The tone ends after the line's digit duration.
  After(config_.lines[line].digitDuration,
        [cid, digit](SimProvider& self) { self.events_.DigitDetected(cid, digit, LINEDIGITMODE_DTMFEND); });
}

// With kNewestCall the map is walked from its highest id and idle calls count too; otherwise Find
// picks the call. No match gives an empty string.
std::string SimProvider::FarReceivedDigits(DWORD line, sim::FarCallId id) const {
  if (id == sim::kNewestCall) {
    // The newest call of the line, idle or not: scripts ask after the end.
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
      if (it->second.line == line) return it->second.received;
    return {};
  }
  const SimCall* c = Find(line, id);
  return c ? c->received : std::string{};
}

// Gives 0 for a call that isn't found. With kNewestCall an idle call isn't found either, while its
// own id still gives its state.
DWORD SimProvider::FarCallState(DWORD line, sim::FarCallId id) const {
  const SimCall* c = Find(line, id);
  return c ? c->state : 0;
}

std::string SimProvider::FarDialedNumber(DWORD line, sim::FarCallId id) const {
  const SimCall* c = Find(line, id);
  return c ? c->dialed : std::string{};
}

// Replaces the line's earlier handler; a line that doesn't exist is ignored.
void SimProvider::SetOutgoingHandler(DWORD line, std::function<void(sim::FarCallId, const std::string&)> handler) {
  if (simline::SimLine* l = Line(line)) l->onOutgoingCall = std::move(handler);
}

void SimProvider::SetDigitHandler(DWORD line, std::function<void(sim::FarCallId, char)> handler) {
  if (simline::SimLine* l = Line(line)) l->onDigitReceived = std::move(handler);
}

DWORD SimProvider::HookSwitchMode(DWORD phone, DWORD dev) const {
  auto it = hookSwitch_.find({phone, dev});
  return it == hookSwitch_.end() ? PHONEHOOKSWITCHMODE_ONHOOK : it->second;
}

}  // namespace corvane::platform::telephony

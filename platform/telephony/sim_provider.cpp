/*
 * Simulates a telephony provider in memory and plays both ends of each call. The near side comes
 * in through request methods such as MakeCall and Drop, the far side through the Far methods, and
 * both work on the same calls_ map, where provider call ids and far call ids are one and the same.
 * A request checks its arguments and returns at once; its effect runs later through FinishRequest
 * and After, which report completion first and change state second. State changes after a call's
 * creation go through SetState, which keeps line audio in step and tells events_.
 */
#include "platform/telephony/sim_provider.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "corvane/platform/line_audio.h"
#include "corvane/platform/message_loop.h"
#include "platform/telephony/service.h"

namespace corvane::platform::telephony {

namespace {

// Compares ASCII letters without regard to case. The size test comes first because std::equal
// reads as many characters from b as a has. The casts matter because std::tolower is undefined for
// negative char values.
bool SameClass(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Writes the low byte first whatever the host's byte order: 0x00000102 becomes the bytes 02 01 00
// 00.
void AppendDword(std::string& out, DWORD v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

PartyId ToParty(const sim::CallerInfo& caller) { return PartyId{caller.flags, caller.number, caller.name}; }

// A disconnected or busy call still counts as active; it stops being so when it goes idle.
bool Active(DWORD state) { return state != 0 && state != LINECALLSTATE_IDLE; }

}  // namespace

// If another kind of provider is installed, it is replaced by a simulated one with a default
// configuration. The final static_cast relies on InstallProvider having taken effect by then.
SimProvider& CurrentSimProvider() {
  Service& service = TheService();
  if (auto* sim = dynamic_cast<SimProvider*>(&service.provider())) return *sim;
  service.InstallProvider(std::make_unique<SimProvider>(service, sim::SimTelephonyConfig{}));
  return static_cast<SimProvider&>(service.provider());
}

SimProvider::SimProvider(ProviderEvents& events, sim::SimTelephonyConfig config)
    : events_(events), config_(std::move(config)) {}

// Callbacks still queued hold a raw pointer to this object and test this flag before using it, so
// they do nothing from here on.
SimProvider::~SimProvider() { *alive_ = false; }

// Turns the audio off without touching the calls themselves. A later SetState on a line works its
// audio out afresh from the call states.
void SimProvider::EndLineAudio() {
  for (DWORD line = 0; line < config_.lines.size(); ++line) SetLineAudioConnected(line, false);
}

// Runs fn later with TelephonyMutex held, so the events and script handlers that fn calls run
// under that lock too. The weak pointer lets a callback outlive the provider without keeping its
// flag alive.
void SimProvider::After(Duration delay, std::function<void(SimProvider&)> fn) {
  std::weak_ptr<bool> alive = alive_;
  SimProvider* self = this;
  ScheduleAfter(delay, [alive, self, fn = std::move(fn)] {
    std::lock_guard lock(TelephonyMutex());
    // Tested under the lock and before self is touched, since self may dangle once the flag is
    // gone.
    auto a = alive.lock();
    if (!a || !*a) return;
    fn(*self);
  });
}

// The reply goes out before `then` runs, so a listener sees its request completed before the state
// change it caused. A request id of 0 sends no reply, but the effect still happens.
void SimProvider::FinishRequest(RequestId request, Duration latency, std::function<void(SimProvider&)> then) {
  After(latency, [request, then = std::move(then)](SimProvider& self) {
    if (request) self.events_.RequestCompleted(request, 0);
    if (then) then(self);
  });
}

// An unknown line gives no delay instead of an error, which SetTerminal needs because it passes
// its line on unchecked.
Duration SimProvider::LineLatency(DWORD line) const {
  return line < config_.lines.size() ? config_.lines[line].requestLatency : Duration{0};
}

SimProvider::SimCall* SimProvider::Find(DWORD line, sim::FarCallId id) {
  return const_cast<SimCall*>(static_cast<const SimProvider*>(this)->Find(line, id));
}

// A specific id must belong to the given line, and is found even when its call is idle.
// kNewestCall skips idle calls: with call 5 connected and call 7 idle on a line, it gives 5, while
// asking for 7 gives the idle call.
const SimProvider::SimCall* SimProvider::Find(DWORD line, sim::FarCallId id) const {
  if (id != sim::kNewestCall) {
    auto it = calls_.find(id);
    return it != calls_.end() && it->second.line == line ? &it->second : nullptr;
  }
  // The map is ordered by id, so walking it backwards meets the highest id first; "newest" means
  // highest id.
  for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
    if (it->second.line == line && Active(it->second.state)) return &it->second;
  return nullptr;
}

// Makes no check that the transition is sensible; callers test the current state first. State and
// audio are updated before the event, so a listener that looks back sees the new values.
void SimProvider::SetState(ProviderCallId call, DWORD state, DWORD mode) {
  auto it = calls_.find(call);
  if (it == calls_.end()) return;
  it->second.state = state;
  // A new generation makes the digits still scheduled by GenerateDigits stale, so none arrive
  // after the call has ended.
  if (state == LINECALLSTATE_IDLE || state == LINECALLSTATE_DISCONNECTED) ++it->second.generation;
  UpdateLineAudio(it->second.line);
  events_.CallStateChanged(call, state, mode);
}

// Looks at all calls of the line, because one may be held or ended while another is still
// connected. A held call alone does not keep the audio on.
void SimProvider::UpdateLineAudio(DWORD line) {
  bool connected = std::any_of(calls_.begin(), calls_.end(), [line](auto& c) {
    return c.second.line == line && c.second.state == LINECALLSTATE_CONNECTED;
  });
  SetLineAudioConnected(line, connected);
}

// ---- Far end ------------------------------------------------------------

void SimProvider::FarOffer(DWORD line, sim::FarCallId id, const sim::CallerInfo& caller, DWORD mediaModes) {
  // An id already in calls_ is refused even if its call has ended or been released, since
  // ReleaseCall leaves the entry in place.
  if (line >= config_.lines.size() || calls_.count(id)) return;
  SimCall& c = calls_[id];
  c.line = line;
  // Set directly and not through SetState: the listener learns of the call by CallOffered, and
  // must find it already offering if it reacts at once.
  c.state = LINECALLSTATE_OFFERING;
  DWORD media = mediaModes ? mediaModes : config_.lines[line].offeredMediaModes;
  events_.CallOffered(line, id, ToParty(caller), media);
  // A line delivers the caller identification after the offer.
  events_.CallerIdChanged(id, ToParty(caller));
}

void SimProvider::FarRing(DWORD line, sim::FarCallId id) {
  SimCall* c = Find(line, id);
  if (!c || c->state != LINECALLSTATE_OFFERING) return;
  // Find gives only the call, and id may be kNewestCall, so the real key is recovered by comparing
  // addresses. The other Far methods do the same.
  for (auto& [cid, call] : calls_)
    if (&call == c) events_.LineRinging(line, cid);
}

void SimProvider::FarCallerInfo(DWORD line, sim::FarCallId id, const sim::CallerInfo& caller) {
  SimCall* c = Find(line, id);
  if (!c || !Active(c->state)) return;
  for (auto& [cid, call] : calls_)
    if (&call == c) events_.CallerIdChanged(cid, ToParty(caller));
}

// Moves an outbound call along until it connects. Once it is connected or idle further progress is
// ignored, so a step scheduled earlier cannot pull it back.
void SimProvider::FarProgress(DWORD line, sim::FarCallId id, DWORD state) {
  SimCall* c = Find(line, id);
  if (!c || !c->outbound || !Active(c->state) || c->state == LINECALLSTATE_CONNECTED) return;
  for (auto& [cid, call] : calls_)
    if (&call == c) SetState(cid, state, 0);
}

// Applies to outbound calls only, through the checks in FarProgress; an offered call is connected
// by Answer.
void SimProvider::FarAnswer(DWORD line, sim::FarCallId id) { FarProgress(line, id, LINECALLSTATE_CONNECTED); }

// Busy is a state of its own and leaves the generation alone, while a rejection disconnects the
// call. Either way the call stays active until Drop makes it idle.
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

// Works for calls in both directions. The call ends up disconnected, not idle, and hanging up
// again sends no second event.
void SimProvider::FarHangUp(DWORD line, sim::FarCallId id) {
  SimCall* c = Find(line, id);
  if (!c || !Active(c->state) || c->state == LINECALLSTATE_DISCONNECTED) return;
  for (auto& [cid, call] : calls_)
    if (&call == c) SetState(cid, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL);
}

void SimProvider::FarDigit(DWORD line, sim::FarCallId id, char digit) {
  SimCall* c = Find(line, id);
  if (!c || c->state != LINECALLSTATE_CONNECTED) return;
  // The id is settled now because kNewestCall could mean another call by the time the tone ends.
  ProviderCallId cid = 0;
  for (auto& [k, call] : calls_)
    if (&call == c) cid = k;
  events_.DigitDetected(cid, digit, LINEDIGITMODE_DTMF);
  // The tone ends after the line's digit duration.
  After(config_.lines[line].digitDuration,
        [cid, digit](SimProvider& self) { self.events_.DigitDetected(cid, digit, LINEDIGITMODE_DTMFEND); });
}

// Returns what the near side sent with GenerateDigits and whose tones have ended; digits from
// FarDigit are not in it.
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

// For an ended call a specific id gives LINECALLSTATE_IDLE, but kNewestCall passes over it and
// gives 0 if no other call is active.
DWORD SimProvider::FarCallState(DWORD line, sim::FarCallId id) const {
  const SimCall* c = Find(line, id);
  return c ? c->state : 0;
}

// Empty for offered calls too, since only MakeCall stores a number.
std::string SimProvider::FarDialedNumber(DWORD line, sim::FarCallId id) const {
  const SimCall* c = Find(line, id);
  return c ? c->dialed : std::string{};
}

// Replaces the line's earlier handler; an empty function switches it off, as the call site tests
// for one.
void SimProvider::SetOutgoingHandler(DWORD line, std::function<void(sim::FarCallId, const std::string&)> handler) {
  outgoingHandlers_[line] = std::move(handler);
}

void SimProvider::SetDigitHandler(DWORD line, std::function<void(sim::FarCallId, char)> handler) {
  digitHandlers_[line] = std::move(handler);
}

// A device that SetHookSwitch has not yet touched has no entry and counts as on hook.
DWORD SimProvider::HookSwitchMode(DWORD phone, DWORD dev) const {
  auto it = hookSwitch_.find({phone, dev});
  return it == hookSwitch_.end() ? PHONEHOOKSWITCHMODE_ONHOOK : it->second;
}

// ---- Devices ------------------------------------------------------------

DWORD SimProvider::LineCount() const { return static_cast<DWORD>(config_.lines.size()); }
DWORD SimProvider::PhoneCount() const { return static_cast<DWORD>(config_.phones.size()); }

// An index out of range throws std::out_of_range from at(), so callers must stay below LineCount.
LineDescription SimProvider::DescribeLine(DWORD line) const {
  const sim::SimLineConfig& c = config_.lines.at(line);
  LineDescription d;
  d.name = c.name;
  d.providerInfo = c.providerInfo;
  d.permanentId = 0x1000 + line;
  d.mediaModes = c.mediaModes;
  d.bearerModes = c.bearerModes;
  d.maxRate = c.maxRate;
  d.generateDigitModes = c.generateDigitModes;
  d.monitorDigitModes = c.monitorDigitModes;
  d.lineStates = c.lineStates;
  d.numTerminals = c.numTerminals;
  d.address.address = c.address.address;
  d.address.callerIDFlags = c.address.callerIDFlags;
  d.address.callStates = c.address.callStates;
  d.address.disconnectModes = c.address.disconnectModes;
  d.address.maxNumActiveCalls = c.address.maxNumActiveCalls;
  d.address.maxNumOnHoldCalls = c.address.maxNumOnHoldCalls;
  d.address.callFeatures = c.address.callFeatures;
  d.address.addressFeatures = c.address.addressFeatures;
  return d;
}

PhoneDescription SimProvider::DescribePhone(DWORD phone) const {
  const sim::SimPhoneConfig& c = config_.phones.at(phone);
  PhoneDescription d;
  d.name = c.name;
  d.providerInfo = c.providerInfo;
  d.permanentId = 0x2000 + phone;
  d.phoneStates = c.phoneStates;
  d.hookSwitchDevs = c.hookSwitchDevs;
  d.handsetHookSwitchModes = c.handsetHookSwitchModes;
  d.speakerHookSwitchModes = c.speakerHookSwitchModes;
  d.headsetHookSwitchModes = c.headsetHookSwitchModes;
  return d;
}

LONG SimProvider::LineDeviceId(DWORD line, std::string_view deviceClass, std::string& data, DWORD& format) const {
  const sim::SimLineConfig& c = config_.lines.at(line);
  // Cleared first, so a failed lookup leaves empty data and the binary format.
  data.clear();
  format = STRINGFORMAT_BINARY;
  auto number = [&](const std::optional<DWORD>& id) {
    if (!id) return false;
    AppendDword(data, *id);
    return true;
  };
  bool found = false;
  if (SameClass(deviceClass, "wave/in")) {
    found = number(c.waveInId);
  } else if (SameClass(deviceClass, "wave/out")) {
    found = number(c.waveOutId);
  } else if (SameClass(deviceClass, "wave/in/out")) {
    // Both ids are checked before either is appended, so a missing one cannot leave half an
    // answer. The result is eight bytes, input id first.
    found = c.waveInId && c.waveOutId && number(c.waveInId) && number(c.waveOutId);
  } else if (SameClass(deviceClass, "tapi/phone")) {
    found = number(c.phoneId);
  } else if (SameClass(deviceClass, "tapi/line")) {
    found = number(line);
  } else if (SameClass(deviceClass, "comm/datamodem/portname")) {
    if (c.portName) {
      data = *c.portName;
      // The terminator is part of the data: a port name of four characters gives five bytes.
      data.push_back('\0');
      format = STRINGFORMAT_ASCII;
      found = true;
    }
  }
  // A known class with no id configured for this line gets the same error as an unknown class.
  return found ? 0 : LINEERR_INVALDEVICECLASS;
}

// ---- Calls --------------------------------------------------------------

LONG SimProvider::MakeCall(RequestId request, DWORD line, std::string_view address, ProviderCallId& call) {
  if (line >= config_.lines.size()) return LINEERR_BADDEVICEID;
  call = ReserveCall();
  SimCall& c = calls_[call];
  c.line = line;
  c.outbound = true;
  c.dialed = std::string(address);
  // The call exists from now on; its first state follows the reply.
  c.state = LINECALLSTATE_DIALTONE;
  // Copied because call refers to the caller's variable, which may be gone when the callback runs.
  ProviderCallId id = call;
  FinishRequest(request, LineLatency(line), [id](SimProvider& self) {
    auto it = self.calls_.find(id);
    if (it == self.calls_.end()) return;
    self.SetState(id, LINECALLSTATE_DIALTONE, 0);
    if (auto h = self.outgoingHandlers_.find(it->second.line); h != self.outgoingHandlers_.end() && h->second)
      h->second(id, it->second.dialed);
    // Comes after the handler, so a script that answers the call on the spot wins: the automatic
    // steps then find it connected and do nothing.
    self.StartOutgoingCourse(id);
  });
  return 0;
}

// All delays count from this moment and are not added up: with 100, 200 and 500 ms the outcome
// comes at 500 ms, not 800.
void SimProvider::StartOutgoingCourse(ProviderCallId call) {
  const SimCall& c = calls_.at(call);
  const sim::SimOutgoingCourse& course = config_.lines[c.line].outgoing;
  if (!course.automatic) return;
  DWORD line = c.line;
  // Each step goes through FarProgress, so the call's state is judged when the step fires and not
  // when it is scheduled.
  auto step = [call, line](DWORD state) {
    return [call, line, state](SimProvider& self) { self.FarProgress(line, call, state); };
  };
  After(course.dialingAfter, step(LINECALLSTATE_DIALING));
  After(course.proceedingAfter, step(LINECALLSTATE_PROCEEDING));
  switch (course.outcome) {
    case sim::SimOutgoingCourse::Outcome::kAnswer:
      After(course.outcomeAfter, step(LINECALLSTATE_CONNECTED));
      break;
    case sim::SimOutgoingCourse::Outcome::kBusy:
      After(course.outcomeAfter, [call, line](SimProvider& self) { self.FarReject(line, call, true); });
      break;
    case sim::SimOutgoingCourse::Outcome::kReject:
      After(course.outcomeAfter, [call, line](SimProvider& self) { self.FarReject(line, call, false); });
      break;
    // The call stays at ringback until something else, such as Drop or FarAnswer, moves it.
    case sim::SimOutgoingCourse::Outcome::kNoAnswer:
      After(course.outcomeAfter, step(LINECALLSTATE_RINGBACK));
      break;
  }
}

// An unknown call fails at once, but the state is tested only after the latency, as the far end
// may hang up meanwhile. In that case the request still completes with 0 and the call keeps its
// state.
LONG SimProvider::Answer(RequestId request, ProviderCallId call) {
  auto it = calls_.find(call);
  if (it == calls_.end()) return LINEERR_INVALCALLHANDLE;
  FinishRequest(request, LineLatency(it->second.line), [call](SimProvider& self) {
    auto it = self.calls_.find(call);
    if (it != self.calls_.end() && it->second.state == LINECALLSTATE_OFFERING)
      self.SetState(call, LINECALLSTATE_CONNECTED, 0);
  });
  return 0;
}

// Takes a call from any active state to idle, including one the far end has already disconnected.
// A second drop completes but sends no state event.
LONG SimProvider::Drop(RequestId request, ProviderCallId call) {
  auto it = calls_.find(call);
  if (it == calls_.end()) return LINEERR_INVALCALLHANDLE;
  FinishRequest(request, LineLatency(it->second.line), [call](SimProvider& self) {
    auto it = self.calls_.find(call);
    if (it != self.calls_.end() && Active(it->second.state)) self.SetState(call, LINECALLSTATE_IDLE, 0);
  });
  return 0;
}

// Leaves the generation as it is, so digits under way carry on during the hold.
LONG SimProvider::Hold(RequestId request, ProviderCallId call) {
  auto it = calls_.find(call);
  if (it == calls_.end()) return LINEERR_INVALCALLHANDLE;
  FinishRequest(request, LineLatency(it->second.line), [call](SimProvider& self) {
    auto it = self.calls_.find(call);
    if (it != self.calls_.end() && it->second.state == LINECALLSTATE_CONNECTED)
      self.SetState(call, LINECALLSTATE_ONHOLD, 0);
  });
  return 0;
}

LONG SimProvider::Unhold(RequestId request, ProviderCallId call) {
  auto it = calls_.find(call);
  if (it == calls_.end()) return LINEERR_INVALCALLHANDLE;
  FinishRequest(request, LineLatency(it->second.line), [call](SimProvider& self) {
    auto it = self.calls_.find(call);
    if (it != self.calls_.end() && it->second.state == LINECALLSTATE_ONHOLD)
      self.SetState(call, LINECALLSTATE_CONNECTED, 0);
  });
  return 0;
}

LONG SimProvider::SetTerminal(RequestId request, DWORD line, DWORD, DWORD, bool) {
  FinishRequest(request, LineLatency(line), nullptr);
  return 0;
}

LONG SimProvider::GenerateDigits(ProviderCallId call, DWORD, std::string_view digits, DWORD durationMs) {
  auto it = calls_.find(call);
  if (it == calls_.end()) return LINEERR_INVALCALLHANDLE;
  SimCall& c = it->second;
  // Makes this run the current one: digits still due from an earlier run are dropped, and that run
  // never reports LINEGENERATETERM_DONE.
  const std::uint32_t generation = ++c.generation;
  const DWORD line = c.line;
  const Duration tone = durationMs ? Duration(std::chrono::milliseconds(durationMs)) : config_.lines[line].digitDuration;
  // Each digit is a tone and a gap of the same length; a comma is a pause
  // of two digits' time. The far end has a digit when its tone ends.
  Duration at{0};
  // With a tone of 100 ms, "1,2" delivers 1 at 100 ms and 2 at 700 ms, and reports the end at 800
  // ms. An empty string only reports the end, with no delay.
  for (char d : digits) {
    if (d == ',') {
      at += 4 * tone;
      continue;
    }
    at += tone;
    After(at, [call, generation, d](SimProvider& self) {
      auto it = self.calls_.find(call);
      if (it == self.calls_.end() || it->second.generation != generation) return;
      it->second.received.push_back(d);
      if (auto h = self.digitHandlers_.find(it->second.line); h != self.digitHandlers_.end() && h->second)
        h->second(call, d);
    });
    at += tone;
  }
  After(at, [call, generation](SimProvider& self) {
    auto it = self.calls_.find(call);
    if (it == self.calls_.end() || it->second.generation != generation) return;
    self.events_.DigitsGenerated(call, LINEGENERATETERM_DONE);
  });
  return 0;
}

// Only marks the call, so the far end can still ask for its digits and number afterwards.
void SimProvider::ReleaseCall(ProviderCallId call) {
  auto it = calls_.find(call);
  if (it != calls_.end()) it->second.released = true;
}

// ---- Phones -------------------------------------------------------------

LONG SimProvider::SetHookSwitch(RequestId request, DWORD phone, DWORD devs, DWORD mode) {
  Duration latency = phone < config_.phones.size() ? config_.phones[phone].requestLatency : Duration{0};
  FinishRequest(request, latency, [phone, devs, mode](SimProvider& self) {
    for (DWORD dev : {PHONEHOOKSWITCHDEV_HANDSET, PHONEHOOKSWITCHDEV_SPEAKER, PHONEHOOKSWITCHDEV_HEADSET}) {
      if (!(devs & dev)) continue;
      // try_emplace adds an on-hook entry only if there is none, so a first request for on hook
      // counts as no change and sends no event.
      DWORD& current = self.hookSwitch_.try_emplace({phone, dev}, PHONEHOOKSWITCHMODE_ONHOOK).first->second;
      if (current == mode) continue;
      current = mode;
      self.events_.HookSwitchChanged(phone, dev, mode);
    }
  });
  return 0;
}

// Any mode other than on hook counts as off hook, and the result is a mask of the devices' bits.
DWORD SimProvider::OffHookDevices(DWORD phone) const {
  DWORD out = 0;
  for (DWORD dev : {PHONEHOOKSWITCHDEV_HANDSET, PHONEHOOKSWITCHDEV_SPEAKER, PHONEHOOKSWITCHDEV_HEADSET})
    if (HookSwitchMode(phone, dev) != PHONEHOOKSWITCHMODE_ONHOOK) out |= dev;
  return out;
}

// ---- Location and dialogs -----------------------------------------------

LONG SimProvider::LocationInfo(std::string& countryCode, std::string& cityCode) const {
  // On failure both output strings keep what they held.
  if (!config_.location.configured) return TAPIERR_REQUESTFAILED;
  countryCode = config_.location.countryCode;
  cityCode = config_.location.cityCode;
  return 0;
}

// Shows nothing: it counts the request and returns the result set in the configuration.
LONG SimProvider::TranslateDialog(DWORD, std::string_view) {
  ++dialogs_.translateShown;
  return config_.dialogs.translateDialogResult;
}

LONG SimProvider::ConfigDialog(DWORD line, std::string_view deviceClass) {
  ++dialogs_.configShown;
  dialogs_.lastConfigDevice = line;
  dialogs_.lastConfigClass = std::string(deviceClass);
  return config_.dialogs.configDialogResult;
}

}  // namespace corvane::platform::telephony

/*
 * Answers the service's requests on simulated lines and phones out of a configuration. A request
 * on a call checks that the call exists, returns at once and finishes later: FinishRequest reports
 * its completion after the line's latency and then applies the change. These later steps run under
 * the telephony lock and look the call up again by id, since it may have moved on or been erased.
 * SetState carries the changes through, keeping the connected count, the line's audio and the
 * reported events in step. Calls live in one map and are also listed by id on their line; both
 * must change together.
 */
#include "platform/sim/telephony/sim_provider.h"

#include <algorithm>
#include <atomic>

#include "corvane/platform/message_loop.h"
#include "platform/sim/telephony/far_end_engine.h"
#include "platform/telephony/device_class.h"

namespace corvane::platform::telephony {

namespace {

using namespace std::chrono_literals;

// Disconnected is active too, which lets Drop take such a call on to idle.
bool Active(DWORD state) { return state != 0 && state != LINECALLSTATE_IDLE; }

}  // namespace

// Null when the installed provider is of another kind, so callers have to check.
SimProvider* InstalledSimProvider() { return dynamic_cast<SimProvider*>(&InstalledTelephonyProvider()); }

// The embedded platform's provider, installed at start and after a reset.
const bool g_default = [] {
  // Registers a factory rather than a provider, so each installation gets a fresh one with the
  // default configuration.
  SetDefaultTelephonyProvider(
      [](ProviderEvents& events) { return std::make_unique<SimProvider>(events, sim::SimTelephonyConfig{}); });
  return true;
}();

SimProvider::SimProvider(ProviderEvents& events, sim::SimTelephonyConfig config)
    : events_(events), config_(std::move(config)) {
  // One line per configuration entry, in the same order: an index valid in config_.lines is valid
  // in lines_ as well.
  for (DWORD i = 0; i < config_.lines.size(); ++i) lines_.push_back(std::make_unique<simline::SimLine>(i, config_.lines[i]));
}

// Open devices of the lines may outlive the provider: they carry nothing
// from now on.
SimProvider::~SimProvider() {
  *alive_ = false;
  for (auto& line : lines_) line->audio().SetConnected(false);
}

sim::FarCallId SimProvider::ReserveCall() {
  // Unique across providers, so a step left from an earlier one never
  // names a call of the current one.
  static std::atomic<sim::FarCallId> next{1};
  // Ids only grow, so among reserved calls the highest id is the newest, which the per-line lists
  // build on.
  return next++;
}

simline::SimLine* SimProvider::Line(DWORD line) { return line < lines_.size() ? lines_[line].get() : nullptr; }

// Runs fn after the delay with the telephony lock held, or not at all if the provider has been
// destroyed by then.
void SimProvider::After(Duration delay, std::function<void(SimProvider&)> fn) {
  std::weak_ptr<bool> alive = alive_;
  SimProvider* self = this;
  ScheduleAfter(delay, [alive, self, fn = std::move(fn)] {
    std::lock_guard lock(TelephonyMutex());
    auto a = alive.lock();
    // The weak pointer fails once the flag is freed; the value covers the time from the start of
    // the destructor until then.
    if (!a || !*a) return;
    fn(*self);
  });
}

// The completion goes out before `then` runs, so the service has the reply before any state change
// that follows from it. Request 0 reports nothing, and `then` may be empty.
void SimProvider::FinishRequest(RequestId request, Duration latency, std::function<void(SimProvider&)> then) {
  After(latency, [request, then = std::move(then)](SimProvider& self) {
    if (request) self.events_.RequestCompleted(request, 0);
    if (then) then(self);
  });
}

// A line that doesn't exist has no latency; SetTerminal relies on this, as it doesn't check its
// line.
Duration SimProvider::LineLatency(DWORD line) const {
  return line < config_.lines.size() ? config_.lines[line].requestLatency : Duration{0};
}

SimProvider::SimCall* SimProvider::Find(DWORD line, sim::FarCallId id) {
  return const_cast<SimCall*>(static_cast<const SimProvider*>(this)->Find(line, id));
}

// The id must not be in use, or the line would list it twice. The list is kept sorted rather than
// appended to, because a script may offer reserved ids out of order: 6 and then 5 still gives 5,
// 6.
SimProvider::SimCall& SimProvider::AddCall(ProviderCallId id, DWORD line) {
  SimCall& c = calls_[id];
  c.id = id;
  c.line = line;
  if (simline::SimLine* l = Line(line)) l->calls.insert(std::lower_bound(l->calls.begin(), l->calls.end(), id), id);
  return c;
}

// A given id is found in whatever state, but only on its own line. kNewestCall means the highest
// id that is still active: with 3 connected and 7 idle it finds 3.
const SimProvider::SimCall* SimProvider::Find(DWORD line, sim::FarCallId id) const {
  if (id != sim::kNewestCall) {
    auto it = calls_.find(id);
    return it != calls_.end() && it->second.line == line ? &it->second : nullptr;
  }
  if (line >= lines_.size()) return nullptr;
  const auto& ids = lines_[line]->calls;
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    const SimCall& c = calls_.at(*it);
    if (Active(c.state)) return &c;
  }
  return nullptr;
}

// Every step here has its place: count and state first, then the audio, then the event, and the
// clean-up last.
void SimProvider::SetState(ProviderCallId call, DWORD state, DWORD mode) {
  auto it = calls_.find(call);
  if (it == calls_.end()) return;
  const bool wasConnected = it->second.state == LINECALLSTATE_CONNECTED;
  const bool connected = state == LINECALLSTATE_CONNECTED;
  // The count moves only when the call enters or leaves the connected state; reporting the same
  // state again leaves it alone.
  if (simline::SimLine* l = Line(it->second.line); l && wasConnected != connected)
    l->connectedCalls += connected ? 1 : -1;
  it->second.state = state;
  // An ended call gets a new generation, so digits still scheduled for it are discarded.
  if (state == LINECALLSTATE_IDLE || state == LINECALLSTATE_DISCONNECTED) ++it->second.generation;
  // Copied now because a handler of the event below may release the call and get it erased; the
  // iterator isn't used after the event.
  const DWORD line = it->second.line;
  // Done before the event, so a host that reacts to the connection at once finds the line carrying
  // audio.
  UpdateLineAudio(line);
  events_.CallStateChanged(call, state, mode);
  if (state == LINECALLSTATE_IDLE) ForgetEndedCalls(line);
}

// Drops the line's calls that are both idle and released. Either can happen first, so SetState and
// ReleaseCall both come here.
void SimProvider::ForgetEndedCalls(DWORD line) {
  simline::SimLine* l = Line(line);
  if (!l || l->calls.size() < 2) return;
  // The newest call stays, idle or not: scripts ask after it once it ended.
  const auto last = l->calls.end() - 1;
  // The predicate erases the map entry as it drops the id, so the map and the list lose a call
  // together.
  const auto gone = std::remove_if(l->calls.begin(), last, [this](ProviderCallId id) {
    auto it = calls_.find(id);
    if (it == calls_.end()) return true;
    if (!it->second.released || it->second.state != LINECALLSTATE_IDLE) return false;
    calls_.erase(it);
    return true;
  });
  // Closes the gap in front of the newest id: 3, 5, 8 with 3 forgotten becomes 5, 8.
  l->calls.erase(gone, last);
}

// Goes by a count because a line can have several connected calls: holding one leaves the audio up
// while another is connected.
void SimProvider::UpdateLineAudio(DWORD line) {
  if (simline::SimLine* l = Line(line)) l->audio().SetConnected(l->connectedCalls > 0);
}

// A device has no entry until its first SetHookSwitch, and counts as on hook until then.
DWORD SimProvider::HookSwitchMode(DWORD phone, DWORD dev) const {
  auto it = hookSwitch_.find({phone, dev});
  return it == hookSwitch_.end() ? PHONEHOOKSWITCHMODE_ONHOOK : it->second;
}

// ---- Devices ------------------------------------------------------------

DWORD SimProvider::LineCount() const { return static_cast<DWORD>(config_.lines.size()); }
DWORD SimProvider::PhoneCount() const { return static_cast<DWORD>(config_.phones.size()); }

// The index must be below LineCount(); at() throws otherwise.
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

LineMedia SimProvider::LineMediaDevices(DWORD line) const {
  return line < lines_.size() ? lines_[line]->media() : LineMedia{};
}

// Fills in the id of the device of the given class that belongs to the line. A known class whose
// device isn't configured gives the same error as an unknown class, with the data left empty.
LONG SimProvider::LineDeviceId(DWORD line, std::string_view deviceClass, std::string& data, DWORD& format) const {
  const sim::SimLineConfig& c = config_.lines.at(line);
  data.clear();
  format = STRINGFORMAT_BINARY;
  auto number = [&](const std::optional<DWORD>& id) {
    if (!id) return false;
    AppendDeviceId(data, *id);
    return true;
  };
  bool found = false;
  if (SameDeviceClass(deviceClass, "tapi/phone")) {
    found = number(c.phoneId);
  } else if (SameDeviceClass(deviceClass, "tapi/line")) {
    found = number(line);
  } else if (SameDeviceClass(deviceClass, "comm/datamodem/portname")) {
    if (c.portName) {
      data = *c.portName;
      // The terminating null is part of the data, and a std::string doesn't count its own.
      data.push_back('\0');
      format = STRINGFORMAT_ASCII;
      found = true;
    }
  }
  return found ? 0 : LINEERR_INVALDEVICECLASS;
}

// ---- Calls --------------------------------------------------------------

LONG SimProvider::MakeCall(RequestId request, DWORD line, std::string_view address, ProviderCallId& call) {
  if (line >= config_.lines.size()) return LINEERR_BADDEVICEID;
  call = ReserveCall();
  SimCall& c = AddCall(call, line);
  c.outbound = true;
  c.dialed = std::string(address);
  // The call exists from now on; its first state follows the reply.
  c.state = LINECALLSTATE_DIALTONE;
  // `call` refers to the caller's variable, so the delayed step has to capture a copy.
  ProviderCallId id = call;
  FinishRequest(request, LineLatency(line), [id](SimProvider& self) {
    auto it = self.calls_.find(id);
    if (it == self.calls_.end()) return;
    // The state is already dial tone; setting it again is what sends the event.
    self.SetState(id, LINECALLSTATE_DIALTONE, 0);
    if (auto* l = self.Line(it->second.line); l && l->onOutgoingCall) l->onOutgoingCall(id, it->second.dialed);
    self.StartOutgoingCourse(id);
  });
  return 0;
}

// Plays the far end by schedule. The delays all count from this moment and not from each other:
// dialing after 100 ms and an outcome after 300 ms come 200 ms apart.
void SimProvider::StartOutgoingCourse(ProviderCallId call) {
  const SimCall& c = calls_.at(call);
  const sim::SimOutgoingCourse& course = config_.lines[c.line].outgoing;
  // Without an automatic course the script moves the call on itself.
  if (!course.automatic) return;
  DWORD line = c.line;
  auto step = [call, line](DWORD state) {
    // Going through FarEndEngine applies its checks, so a step for a call that has gone idle or
    // connected meanwhile does nothing.
    return [call, line, state](SimProvider& self) { FarEndEngine(self).Progress(line, call, state); };
  };
  After(course.dialingAfter, step(LINECALLSTATE_DIALING));
  After(course.proceedingAfter, step(LINECALLSTATE_PROCEEDING));
  switch (course.outcome) {
    case sim::SimOutgoingCourse::Outcome::kAnswer:
      After(course.outcomeAfter, step(LINECALLSTATE_CONNECTED));
      break;
    case sim::SimOutgoingCourse::Outcome::kBusy:
      After(course.outcomeAfter, [call, line](SimProvider& self) { FarEndEngine(self).Reject(line, call, true); });
      break;
    case sim::SimOutgoingCourse::Outcome::kReject:
      After(course.outcomeAfter, [call, line](SimProvider& self) { FarEndEngine(self).Reject(line, call, false); });
      break;
    case sim::SimOutgoingCourse::Outcome::kNoAnswer:
      // Ringback is the last step here: the call stays in it until the host drops it or a script
      // moves it on.
      After(course.outcomeAfter, step(LINECALLSTATE_RINGBACK));
      break;
  }
}

LONG SimProvider::Answer(RequestId request, ProviderCallId call) {
  auto it = calls_.find(call);
  if (it == calls_.end()) return LINEERR_INVALCALLHANDLE;
  // The state is judged when the latency is over, not now: if the caller has hung up by then, the
  // request still completes with 0 but the call isn't connected.
  FinishRequest(request, LineLatency(it->second.line), [call](SimProvider& self) {
    auto it = self.calls_.find(call);
    if (it != self.calls_.end() && it->second.state == LINECALLSTATE_OFFERING)
      self.SetState(call, LINECALLSTATE_CONNECTED, 0);
  });
  return 0;
}

LONG SimProvider::Drop(RequestId request, ProviderCallId call) {
  auto it = calls_.find(call);
  if (it == calls_.end()) return LINEERR_INVALCALLHANDLE;
  FinishRequest(request, LineLatency(it->second.line), [call](SimProvider& self) {
    auto it = self.calls_.find(call);
    // Goes straight to idle from any active state, with no disconnected state in between.
    if (it != self.calls_.end() && Active(it->second.state)) self.SetState(call, LINECALLSTATE_IDLE, 0);
  });
  return 0;
}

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
  // If no other call of the line is connected, coming back from hold starts the far end's voice
  // again.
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

// Schedules all the digits at once. With a 100 ms tone, "1,2" delivers 1 at 100 ms and 2 at 700
// ms, and reports the end at 800 ms.
LONG SimProvider::GenerateDigits(ProviderCallId call, DWORD, std::string_view digits, DWORD durationMs) {
  auto it = calls_.find(call);
  if (it == calls_.end()) return LINEERR_INVALCALLHANDLE;
  SimCall& c = it->second;
  // A new request makes the steps of an earlier one stale: its remaining digits are dropped and
  // its end is never reported.
  const std::uint32_t generation = ++c.generation;
  const DWORD line = c.line;
  const Duration tone = durationMs ? Duration(std::chrono::milliseconds(durationMs)) : config_.lines[line].digitDuration;
  // Each digit is a tone and a gap of the same length; a comma is a pause
  // of two digits' time. The far end has a digit when its tone ends.
  Duration at{0};
  for (char d : digits) {
    if (d == ',') {
      at += 4 * tone;
      continue;
    }
    at += tone;
    After(at, [call, generation, d](SimProvider& self) {
      auto it = self.calls_.find(call);
      if (it == self.calls_.end() || it->second.generation != generation) return;
      // Stored before the handler runs, so a handler that asks for the received digits sees this
      // one.
      it->second.received.push_back(d);
      if (auto* l = self.Line(it->second.line); l && l->onDigitReceived) l->onDigitReceived(call, d);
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

// A call that isn't idle yet is only marked here; SetState forgets it once it gets there.
void SimProvider::ReleaseCall(ProviderCallId call) {
  auto it = calls_.find(call);
  if (it == calls_.end()) return;
  it->second.released = true;
  // Released and idle, nobody names it again: only the newest of its line
  // is kept for the far end's questions.
  if (it->second.state == LINECALLSTATE_IDLE) ForgetEndedCalls(it->second.line);
}

// ---- Phones -------------------------------------------------------------

LONG SimProvider::SetHookSwitch(RequestId request, DWORD phone, DWORD devs, DWORD mode) {
  Duration latency = phone < config_.phones.size() ? config_.phones[phone].requestLatency : Duration{0};
  FinishRequest(request, latency, [phone, devs, mode](SimProvider& self) {
    for (DWORD dev : {PHONEHOOKSWITCHDEV_HANDSET, PHONEHOOKSWITCHDEV_SPEAKER, PHONEHOOKSWITCHDEV_HEADSET}) {
      if (!(devs & dev)) continue;
      // A first entry starts on hook, so a first request to go on hook changes nothing and sends
      // no event.
      DWORD& current = self.hookSwitch_.try_emplace({phone, dev}, PHONEHOOKSWITCHMODE_ONHOOK).first->second;
      if (current == mode) continue;
      current = mode;
      self.events_.HookSwitchChanged(phone, dev, mode);
    }
  });
  return 0;
}

// Any mode but on hook sets the device's bit in the result.
DWORD SimProvider::OffHookDevices(DWORD phone) const {
  DWORD out = 0;
  for (DWORD dev : {PHONEHOOKSWITCHDEV_HANDSET, PHONEHOOKSWITCHDEV_SPEAKER, PHONEHOOKSWITCHDEV_HEADSET})
    if (HookSwitchMode(phone, dev) != PHONEHOOKSWITCHMODE_ONHOOK) out |= dev;
  return out;
}

// ---- Location and dialogs -----------------------------------------------

LONG SimProvider::LocationInfo(std::string& countryCode, std::string& cityCode) const {
  // Without a configured location both strings are left untouched.
  if (!config_.location.configured) return TAPIERR_REQUESTFAILED;
  countryCode = config_.location.countryCode;
  cityCode = config_.location.cityCode;
  return 0;
}

// Shows nothing: the dialog is counted and the configured result returned. ConfigDialog does the
// same and also keeps its last line and class.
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

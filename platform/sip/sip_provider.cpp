/*
 * Carries the telephony service's calls over SIP: INVITEs from the far end become offered calls,
 * and the service's requests become SIP messages. Signalling callbacks enter through LineEvents,
 * find their call by account and leg, and report to the service through events_. Requests are
 * checked at once, then run on the stack thread through OnStack or Later, where the call is looked
 * up again because it may have changed meanwhile. Calls, lines and leg maps are shared state under
 * TelephonyMutex. A call's leg closes first, then its media, and ReleaseCall erases the call
 * itself.
 */
#include "platform/sip/sip_provider.h"

#include <string.h>

#include "platform/sip/call_mapping.h"
#include "platform/sip/caller_id.h"
#include "platform/sip/line_addresses.h"
#include "platform/sip/message_summary.h"
#include "platform/telephony/device_class.h"
#include "platform/telephony/service.h"

namespace corvane::platform::sip {

using namespace std::chrono_literals;

using telephony::ProviderCallId;
using telephony::RequestId;
using telephony::TelephonyMutex;

namespace {

constexpr DWORD kMediaModes = LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_AUTOMATEDVOICE;
// A generated digit's tone, and the gap after it, when the host asks for
// the default.
constexpr Duration kDefaultDigitTone = 100ms;
// How long a hold or unhold may wait for the far end's answer: a whole
// INVITE transaction (64 T1) and a 491 back-off.
constexpr Duration kModifyGuard = 36s;
// How long a drop waits for the far end's answer to our BYE (or CANCEL)
// before the call goes idle anyway and the drop fails: a few retransmissions
// on a lossy path, and short enough for a host that is closing down.
constexpr Duration kHangupGuard = 4s;
// The binding the line asks its registrar for, in seconds.
constexpr std::uint32_t kRegistrationExpiry = 3600;

}  // namespace

// Passes one account's signalling callbacks to the provider. It takes TelephonyMutex for each, so
// the provider methods behind it run with the lock held, and adds the account's index, because a
// leg is looked up within its account.
class SipProvider::LineEvents final : public SignallingEvents {
 public:
  LineEvents(SipProvider& p, std::size_t account) : p_(p), account_(account) {}
  void InviteReceived(LegId leg, const InviteRequest& invite) override {
    std::lock_guard lock(TelephonyMutex());
    p_.InviteReceived(account_, leg, invite);
  }
  void LegEstablished(LegId leg) override {
    std::lock_guard lock(TelephonyMutex());
    p_.LegEstablished(account_, leg);
  }
  bool OfferReceived(LegId leg, const std::string& offer, std::string& answer) override {
    std::lock_guard lock(TelephonyMutex());
    return p_.OfferReceived(account_, leg, offer, answer);
  }
  void LegProgress(LegId leg, std::uint16_t code) override {
    std::lock_guard lock(TelephonyMutex());
    p_.LegProgress(account_, leg, code);
  }
  bool AnswerReceived(LegId leg, const std::string& answer) override {
    std::lock_guard lock(TelephonyMutex());
    return p_.AnswerReceived(account_, leg, answer);
  }
  void LegClosed(LegId leg, LegEnd how, std::uint16_t code) override {
    std::lock_guard lock(TelephonyMutex());
    p_.LegClosed(account_, leg, how, code);
  }

 private:
  SipProvider& p_;
  std::size_t account_;
};

SipProvider::Secret::Secret(const std::string& text) : text_(text) {}
// Wipes the text while the string still has its full size, before its memory is given back.
SipProvider::Secret::~Secret() { explicit_bzero(text_.data(), text_.size()); }

// The wiped passwords in config_ keep their length but hold zero bytes, so whoever needs a
// password must take it from the caller's config or from the account's Secret.
SipProvider::SipProvider(telephony::ProviderEvents& events, const SipLineConfig& config)
    : events_(events), config_(config) {
  // The lines keep the passwords, as secrets of their own.
  for (SipAccountConfig& a : config_.accounts) explicit_bzero(a.password.data(), a.password.size());
}

// Checks the whole configuration before it attaches to the stack or opens a socket. From then on
// the half-built provider is owned by p, so an early return takes down whatever was opened, and
// `out` is set only on success.
LONG SipProvider::Create(telephony::ProviderEvents& events, const SipLineConfig& config,
                         std::unique_ptr<SipProvider>& out) {
  if (config.accounts.empty()) return LINEERR_INVALPARAM;
  std::size_t lineCount = 0;
  for (const SipAccountConfig& a : config.accounts) {
    if (a.maxCalls == 0 || a.appearances == 0 || !IsNumericAddress(a.address) || AdvertisedAddressOf(a).empty() ||
        (a.transport == SipTransport::kTls && (a.tlsCertificateFile.empty() || a.tlsKeyFile.empty())))
      return LINEERR_INVALPARAM;
    lineCount += a.appearances;
  }
  if (lineCount > 0xFFFF) return LINEERR_INVALPARAM;
  if (EvenPortCount(config.rtpPortLow, config.rtpPortHigh) == 0 || !UsableCodecList(config.codecs))
    return LINEERR_INVALPARAM;
  std::unique_ptr<SipProvider> p(new SipProvider(events, config));
  // EBUSY is told apart from other failures, so the host can see that the stack is in use rather
  // than broken.
  if (int err = StackThread::Attach(p->stack_)) return err == EBUSY ? LINEERR_RESOURCEUNAVAIL : LINEERR_OPERATIONFAILED;
  p->accounts_.resize(config.accounts.size());
  p->lines_.reserve(lineCount);
  for (std::size_t i = 0; i < p->accounts_.size(); ++i) {
    Account& account = p->accounts_[i];
    account.config = p->config_.accounts[i];
    // Read from the caller's config, since the copy in config_ was wiped by the constructor.
    account.password = std::make_unique<Secret>(config.accounts[i].password);
    account.events = std::make_unique<LineEvents>(*p, i);
    for (unsigned n = 0; n < account.config.appearances; ++n) {
      const auto index = static_cast<DWORD>(p->lines_.size());
      Line& line = p->lines_.emplace_back();
      line.account = i;
      line.audio = LineAudio::Create(index, p->packetClock_);
      // A line starts with no open legs and maxCalls is at least 1, so each one has room at first.
      account.withRoom.insert(account.withRoom.end(), index);
    }
    SignallingConfig sc;
    sc.address = account.config.address;
    sc.advertisedAddress = AdvertisedAddressOf(account.config);
    sc.port = account.config.port;
    sc.transport = {account.config.transport, account.config.tlsCertificateFile, account.config.tlsKeyFile,
                    account.config.tlsCaFile};
    sc.contactUser = account.config.user;
    sc.maxQueueWait = std::chrono::duration_cast<std::chrono::milliseconds>(config.maxQueueWait);
    sc.maxNewCallsPerSecond = config.maxNewCallsPerSecond;
    sc.retryAfterSeconds = config.retryAfterSeconds;
    sc.mwiAccount = MessageAccountUri(account.config.user, account.config.registrar, sc.advertisedAddress);
    sc.mwiNotifyUri = account.config.mwiNotifyUri;
    sc.sessionTimer = {config.sessionExpires, config.sessionMinimum};
    int err = 0;
    account.signalling = SipSignalling::Open(sc, *account.events, err);
    if (!account.signalling) return LINEERR_OPERATIONFAILED;
    // Comes after Open, because registering goes through the account's signalling. An account
    // without a registrar is left unregistered and still takes calls.
    if (!account.config.registrar.empty() && p->StartRegistration(i) != 0) return LINEERR_INVALPARAM;
  }
  out = std::move(p);
  return 0;
}

// The flag goes down first: timers, posted tasks and callbacks that hold a weak reference to it
// test it under the mutex and then leave the provider alone. Testing the flag as well as the
// pointer matters, because the pointer can still be locked while this destructor runs.
SipProvider::~SipProvider() {
  *alive_ = false;
  // The audio of every call goes before any media or digits, since a CallAudio is built on
  // references to both.
  for (auto& [id, call] : calls_) call.audio.reset();
  for (auto& [id, call] : calls_) {
    if (call.ringTimer) CancelEvent(call.ringTimer);
    if (call.modifyGuard) CancelEvent(call.modifyGuard);
    if (call.hangupGuard) CancelEvent(call.hangupGuard);
  }
  calls_.clear();
  // Signalling goes before the stack attachment it runs on.
  lines_.clear();
  accounts_.clear();
}

// Starts the registration and returns an errno value, EINVAL when the registrar has no usable
// host. The address registered is the user at the registrar's host: user 200 and host pbx give
// "sip:200@pbx". Without an authUser the user name serves for authentication too.
int SipProvider::StartRegistration(std::size_t index) {
  Account& account = accounts_[index];
  const SipAccountConfig& c = account.config;
  NameAddress registrar;
  if (!ParseNameAddress(c.registrar, registrar) || registrar.host.empty()) return EINVAL;
  std::string host = registrar.host;
  const std::string aor = "sip:" + c.user + "@" + host;
  const std::string authUser = c.authUser.empty() ? c.user : c.authUser;
  // Set before Register, so that an outcome reported early is not overwritten with kPending.
  account.registration = SipRegistration::kPending;
  std::weak_ptr<bool> alive = alive_;
  return account.signalling->Register(c.registrar, aor, c.displayName, authUser, account.password->get(),
                                      kRegistrationExpiry, [alive, this, index](int outcome) {
                                        std::lock_guard lock(TelephonyMutex());
                                        // Each outcome replaces the last, so a registration that
                                        // failed shows as registered again once a later attempt
                                        // gives 0.
                                        if (auto a = alive.lock(); a && *a)
                                          accounts_[index].registration = outcome == 0 ? SipRegistration::kRegistered
                                                                                       : SipRegistration::kFailed;
                                      });
}

void SipProvider::AddTraffic(SipLineTraffic& t, const MediaSession& media) {
  const MediaCounters c = media.counters();
  t.rtpSent += c.sent;
  t.rtpReceived += c.received;
  t.rtpIgnored += c.ignored;
  const RtcpReading r = media.rtcp();
  // The loss count is signed and can fall below zero when packets arrive twice. Cast to 64 bits
  // unsigned, -1 would add 18446744073709551615, so such a reading adds nothing.
  if (r.lostReceived > 0) t.rtpLost += static_cast<std::uint64_t>(r.lostReceived);
  t.rtcpSent += r.reportsSent;
  t.rtcpReceived += r.reportsReceived;
}

// Adds the running calls to the totals in `ended`, where EndMedia puts a call's counts before it
// drops the media. A call is therefore counted in one place or the other, and the sum does not
// fall when it ends.
SipLineTraffic SipProvider::LineTraffic(DWORD line) const {
  if (line >= lines_.size()) return {};
  SipLineTraffic t = lines_[line].ended;
  for (const auto& [id, call] : calls_) {
    if (call.line != line || !call.media) continue;
    AddTraffic(t, *call.media);
  }
  return t;
}

SipCallQuality SipProvider::CallQuality(DWORD line) const {
  if (line >= lines_.size()) return {};
  const Call* chosen = nullptr;
  for (const auto& [id, call] : calls_) {
    if (call.line != line || !call.media) continue;
    // The call on the line's devices, or else any with media.
    if (!chosen || (call.audio && lines_[line].audio->current() == call.audio.get())) chosen = &call;
  }
  return chosen ? QualityOf(chosen->media->rtcp()) : SipCallQuality{};
}

SipRegistration SipProvider::LineRegistration(DWORD line) const {
  return line < lines_.size() ? AccountOf(line).registration : SipRegistration::kNone;
}

std::uint16_t SipProvider::LinePort(DWORD line) const {
  return line < lines_.size() && AccountOf(line).signalling ? AccountOf(line).signalling->LocalPort() : 0;
}

// Checks the account at once but sets the counts on the stack thread, so 0 means the request was
// taken and the counts may follow a little later.
LONG SipProvider::SetMessageSummary(std::size_t account, unsigned newMessages, unsigned oldMessages) {
  if (account >= accounts_.size() || !accounts_[account].signalling) return LINEERR_INVALPARAM;
  OnStack([account, newMessages, oldMessages](SipProvider& self) {
    self.accounts_[account].signalling->MessageWaiting().SetCounts({newMessages, oldMessages});
  });
  return 0;
}

std::size_t SipProvider::MessageSubscriptions(std::size_t account) const {
  if (account >= accounts_.size() || !accounts_[account].signalling) return 0;
  return accounts_[account].signalling->MessageWaiting().SubscriptionCount();
}

void SipProvider::EndMessageSummaries() {
  for (Account& a : accounts_)
    if (a.signalling) a.signalling->MessageWaiting().EndAll();
}

bool SipProvider::SummariesPending() const {
  return std::any_of(accounts_.begin(), accounts_.end(), [](const Account& a) {
    return a.signalling && a.signalling->MessageWaiting().NotifiesPending();
  });
}

// Runs fn in place when already on the stack thread, so a request's completion can reach the
// service before the request method has returned. This path takes no lock of its own, whereas the
// posted one takes TelephonyMutex.
void SipProvider::OnStack(std::function<void(SipProvider&)> fn) {
  if (stack_->OnThread()) {
    fn(*this);
    return;
  }
  Later(std::move(fn));
}

// Posts even from the stack thread, so fn runs after the current caller has finished. A task that
// outlives the provider does nothing.
void SipProvider::Later(std::function<void(SipProvider&)> fn) {
  std::weak_ptr<bool> alive = alive_;
  PostTask(stack_->thread(), [alive, self = this, fn = std::move(fn)] {
    std::lock_guard lock(TelephonyMutex());
    auto a = alive.lock();
    if (a && *a) fn(*self);
  });
}

// ---- Devices ------------------------------------------------------------

DWORD SipProvider::LineCount() const { return static_cast<DWORD>(lines_.size()); }

telephony::LineDescription SipProvider::DescribeLine(DWORD line) const {
  const Account& a = accounts_[lines_.at(line).account];
  telephony::LineDescription d;
  d.name = "Corvane SIP Line " + std::to_string(line);
  const std::string where = a.signalling->LocalAddress() + ":" + std::to_string(a.signalling->LocalPort());
  const char* transport = a.config.transport == SipTransport::kTcp   ? "TCP"
                          : a.config.transport == SipTransport::kTls ? "TLS"
                                                                     : "UDP";
  d.providerInfo = std::string("Corvane SIP (") + transport + " " + where + ")";
  d.permanentId = 0x3000 + line;
  d.mediaModes = kMediaModes;
  d.bearerModes = LINEBEARERMODE_VOICE;
  d.maxRate = 64000;
  d.lineStates = LINEDEVSTATE_RINGING;
  d.generateDigitModes = LINEDIGITMODE_DTMF;
  d.monitorDigitModes = LINEDIGITMODE_DTMF | LINEDIGITMODE_DTMFEND;
  d.numTerminals = 1;
  d.address.address = "sip:" + a.config.user + "@" + where;
  d.address.callerIDFlags = LINECALLPARTYID_BLOCKED | LINECALLPARTYID_NAME | LINECALLPARTYID_ADDRESS |
                            LINECALLPARTYID_UNAVAIL;
  d.address.callStates = LINECALLSTATE_IDLE | LINECALLSTATE_OFFERING | LINECALLSTATE_DIALTONE |
                         LINECALLSTATE_DIALING | LINECALLSTATE_PROCEEDING | LINECALLSTATE_RINGBACK |
                         LINECALLSTATE_BUSY | LINECALLSTATE_CONNECTED | LINECALLSTATE_ONHOLD |
                         LINECALLSTATE_DISCONNECTED;
  d.address.disconnectModes = LINEDISCONNECTMODE_NORMAL | LINEDISCONNECTMODE_UNKNOWN | LINEDISCONNECTMODE_REJECT |
                              LINEDISCONNECTMODE_NOANSWER | LINEDISCONNECTMODE_BADADDRESS |
                              LINEDISCONNECTMODE_INCOMPATIBLE | LINEDISCONNECTMODE_UNAVAIL;
  d.address.maxNumActiveCalls = a.config.maxCalls;
  d.address.maxNumOnHoldCalls = 1;
  return d;
}

// Knows the "tapi/line" class alone; the line's audio devices are given by LineMediaDevices.
// `data` is cleared and `format` set before the checks, so both are defined on failure too.
LONG SipProvider::LineDeviceId(DWORD line, std::string_view deviceClass, std::string& data, DWORD& format) const {
  data.clear();
  format = STRINGFORMAT_BINARY;
  if (line >= lines_.size()) return LINEERR_BADDEVICEID;
  if (telephony::SameDeviceClass(deviceClass, "tapi/line")) {
    telephony::AppendDeviceId(data, line);
    return 0;
  }
  return LINEERR_INVALDEVICECLASS;
}

telephony::LineMedia SipProvider::LineMediaDevices(DWORD line) const {
  if (line >= lines_.size()) return {};
  return {lines_[line].audio->input(), lines_[line].audio->output()};
}

LONG SipProvider::LocationInfo(std::string& countryCode, std::string& cityCode) const {
  countryCode = "1";
  cityCode.clear();
  return 0;
}

// ---- Calls from the far end ----------------------------------------------

SipProvider::Call* SipProvider::FindByLeg(std::size_t account, LegId leg, ProviderCallId* id) {
  const auto& legs = accounts_[account].legs;
  const auto it = legs.find(leg);
  if (it == legs.end()) return nullptr;
  if (id) *id = it->second;
  return &calls_.at(it->second);
}

// Files the leg and counts it against its line. With maxCalls 2 the first leg leaves the line in
// withRoom, and the second brings openLegs to 2 and takes it out until one closes.
void SipProvider::OpenLeg(ProviderCallId id, Call& call) {
  call.legOpen = true;
  Account& account = AccountOf(call.line);
  account.legs[call.leg] = id;
  if (++lines_[call.line].openLegs >= account.config.maxCalls) account.withRoom.erase(call.line);
}

// Does nothing the second time, so openLegs goes down once for each OpenLeg. call.leg keeps its
// value, and HangUp and EndLeg still use it afterwards to tell the far end.
void SipProvider::CloseLeg(Call& call) {
  if (!call.legOpen) return;
  call.legOpen = false;
  Account& account = AccountOf(call.line);
  account.legs.erase(call.leg);
  if (--lines_[call.line].openLegs < account.config.maxCalls) account.withRoom.insert(call.line);
}

// Takes the INVITE to the first line of the account with room. Media and the SDP answer are made
// ready before the phone rings, so a call that cannot be carried is refused without the service
// hearing of it. The answer is kept in localAnswer for Accept or Answer to send.
void SipProvider::InviteReceived(std::size_t a, LegId leg, const InviteRequest& invite) {
  Account& account = accounts_[a];
  SipSignalling& sig = *account.signalling;
  if (account.withRoom.empty()) {
    sig.Reject(leg, 486, "Busy Here");
    return;
  }
  const DWORD line = *account.withRoom.begin();
  if (!invite.sdpBody || invite.body.empty()) {
    // We answer offers; an INVITE that asks us to offer is refused.
    sig.Reject(leg, 488, "Not Acceptable Here");
    return;
  }
  // The number is used up only when the call is filed, but PrepareMedia needs it now because the
  // digit callbacks carry it.
  const ProviderCallId id = nextCall_;
  Call call;
  call.line = line;
  call.leg = leg;
  // Until the call is filed it is a local, so each refusal below also frees its media.
  if (!PrepareMedia(id, call, invite.sourceAddress)) {
    sig.Reject(leg, 503, "Service Unavailable");
    return;
  }
  std::string answer;
  if (call.media->AnswerOffer(invite.body, answer) != 0) {
    sig.Reject(leg, 488, "Not Acceptable Here");
    return;
  }
  if (sig.Ring(leg) != 0) {
    sig.Reject(leg, 500, "Server Internal Error");
    return;
  }
  ++nextCall_;
  call.state = LINECALLSTATE_OFFERING;
  call.localAnswer = std::move(answer);
  // Filed with its leg before the first event, so that a request the service makes in reply finds
  // the call.
  Call& filed = calls_[id] = std::move(call);
  OpenLeg(id, filed);
  const telephony::PartyId caller = CallerOf(invite);
  events_.CallOffered(line, id, caller, kMediaModes);
  events_.CallerIdChanged(id, caller);
  events_.LineRinging(line, id);
  RingLater(id);
}

// Opens the call's media and digit handling; farEnd is the INVITE's source address, or empty for
// an outgoing call. `id` must be the number the call is filed under, since the callbacks report
// digits by it.
bool SipProvider::PrepareMedia(ProviderCallId id, Call& call, const std::string& farEnd) {
  int err = 0;
  MediaOptions options;
  options.symmetricRtp = config_.symmetricRtp;
  options.callerAddress = farEnd;
  options.advertisedAddress = AdvertisedAddressOf(AccountOf(call.line).config);
  options.rtpPortLow = config_.rtpPortLow;
  options.rtpPortHigh = config_.rtpPortHigh;
  options.srtp = config_.srtp;
  options.codecs = config_.codecs;
  call.media = MediaSession::Open(AccountOf(call.line).config.address, options, err);
  if (!call.media) return false;
  std::weak_ptr<bool> alive = alive_;
  call.digits = std::make_unique<CallDigits>(
      [alive, this, id](char digit, bool end) {
        std::lock_guard lock(TelephonyMutex());
        if (auto a = alive.lock(); a && *a)
          events_.DigitDetected(id, digit, end ? LINEDIGITMODE_DTMFEND : LINEDIGITMODE_DTMF);
      },
      [alive, this, id] {
        std::lock_guard lock(TelephonyMutex());
        if (auto a = alive.lock(); a && *a) events_.DigitsGenerated(id, LINEGENERATETERM_DONE);
      });
  CallDigits* digits = call.digits.get();
  // A plain pointer, which stays good when the Call is moved because the object itself does not
  // move. The media must be dropped before the digits, as EndMedia and MakeCall do, or this
  // handler could reach a freed object.
  call.media->SetEventHandler([digits](char digit, bool end) { digits->EventReceived(digit, end); });
  return true;
}

// Schedules one ring, which schedules the next, until the call leaves OFFERING or is gone. The
// call must already be filed, because calls_[id] would otherwise create an empty one.
void SipProvider::RingLater(ProviderCallId id) {
  std::weak_ptr<bool> alive = alive_;
  calls_[id].ringTimer = ScheduleAfter(config_.ringInterval, [alive, self = this, id] {
    std::lock_guard lock(TelephonyMutex());
    auto a = alive.lock();
    if (!a || !*a) return;
    auto it = self->calls_.find(id);
    if (it == self->calls_.end()) return;
    // The timer has fired, so its handle is cleared and nobody cancels it later.
    it->second.ringTimer = 0;
    if (it->second.state != LINECALLSTATE_OFFERING) return;
    self->events_.LineRinging(it->second.line, id);
    self->RingLater(id);
  });
}

// The far end has acknowledged our answer or answered our call. A waiting Answer request is
// completed before the state changes, and a repeated report for a connected call ends after that.
void SipProvider::LegEstablished(std::size_t account, LegId leg) {
  ProviderCallId id = 0;
  Call* call = FindByLeg(account, leg, &id);
  if (!call) return;
  if (call->answerRequest) {
    events_.RequestCompleted(call->answerRequest, 0);
    call->answerRequest = 0;
  }
  if (call->state == LINECALLSTATE_CONNECTED) return;
  SetState(id, LINECALLSTATE_CONNECTED, 0);
  ConnectAudio(*call);
}

// Builds the call's audio and gives it the line's devices, taking them from another call that had
// them. A call accepted with early media already has its audio, so the later connect changes
// nothing.
void SipProvider::ConnectAudio(Call& call) {
  if (call.audio || !call.media || !call.digits) return;
  const std::shared_ptr<LineAudio>& devices = lines_[call.line].audio;
  call.audio = std::make_unique<CallAudio>(devices, *call.media, *call.digits);
  devices->SetCurrent(call.audio.get());
}

// A new offer within a call goes to the media the call already has; false means there is no such
// call or the offer could not be answered.
bool SipProvider::OfferReceived(std::size_t account, LegId leg, const std::string& offer, std::string& answer) {
  Call* call = FindByLeg(account, leg);
  if (!call || !call->media) return false;
  return call->media->AnswerOffer(offer, answer) == 0;
}

void SipProvider::LegProgress(std::size_t account, LegId leg, std::uint16_t code) {
  ProviderCallId id = 0;
  Call* call = FindByLeg(account, leg, &id);
  if (!call || !call->outbound || call->state == LINECALLSTATE_CONNECTED) return;
  // 180 and 183 report ringback. Other codes above 100 count only while dialing, so a 182 after a
  // 180 does not take the call back to proceeding; a plain 100 changes nothing.
  if (code == 180 || code == 183)
    SetState(id, LINECALLSTATE_RINGBACK, 0);
  else if (code > 100 && call->state == LINECALLSTATE_DIALING)
    SetState(id, LINECALLSTATE_PROCEEDING, 0);
}

bool SipProvider::AnswerReceived(std::size_t account, LegId leg, const std::string& answer) {
  ProviderCallId id = 0;
  Call* call = FindByLeg(account, leg, &id);
  if (!call || !call->media) return false;
  const bool taken = call->media->TakeAnswer(answer) == 0;
  // An answer belongs to a waiting hold or unhold if there is one; otherwise it is the answer to
  // our first INVITE and LegEstablished reports the connection.
  if (call->modifyRequest) FinishModify(id, *call, taken ? 0 : LINEERR_OPERATIONFAILED);
  return taken;
}

LONG SipProvider::Hold(RequestId request, ProviderCallId id) {
  return Modify(request, id, LINECALLSTATE_CONNECTED, LINECALLSTATE_ONHOLD);
}

LONG SipProvider::Unhold(RequestId request, ProviderCallId id) {
  return Modify(request, id, LINECALLSTATE_ONHOLD, LINECALLSTATE_CONNECTED);
}

// Moves a call between connected and on hold by offering new SDP. The state stays at `from` until
// the far end has answered, so FinishModify can put the media back by looking at it.
LONG SipProvider::Modify(RequestId request, ProviderCallId id, DWORD from, DWORD to) {
  auto it = calls_.find(id);
  if (it == calls_.end()) return LINEERR_INVALCALLHANDLE;
  if (it->second.state != from || !it->second.legOpen) return LINEERR_INVALCALLSTATE;
  if (it->second.modifyRequest) return LINEERR_INVALCALLSTATE;  // one at a time
  OnStack([request, id, from, to](SipProvider& self) {
    auto it = self.calls_.find(id);
    if (it == self.calls_.end() || it->second.state != from || !it->second.legOpen || !it->second.media) {
      if (request) self.events_.RequestCompleted(request, LINEERR_INVALCALLSTATE);
      return;
    }
    Call& call = it->second;
    // Set before MakeOffer, which is given no direction and takes it from the media. If the offer
    // cannot be made or sent, the old setting is restored below.
    call.media->SetHolding(to == LINECALLSTATE_ONHOLD);
    std::string offer;
    if (call.media->MakeOffer(offer) != 0 || self.SignallingOf(call).Modify(call.leg, offer) != 0) {
      call.media->SetHolding(from == LINECALLSTATE_ONHOLD);
      if (request) self.events_.RequestCompleted(request, LINEERR_OPERATIONFAILED);
      return;
    }
    // A nonzero modifyRequest marks a change as under way, so a request number of 0, which wants
    // no completion, is stored as -1.
    call.modifyRequest = request ? request : static_cast<RequestId>(-1);
    call.modifyTarget = to;
    std::weak_ptr<bool> alive = self.alive_;
    SipProvider* me = &self;
    // The stack says nothing when the far end refuses the new offer.
    call.modifyGuard = ScheduleAfter(kModifyGuard, [alive, me, id] {
      std::lock_guard lock(TelephonyMutex());
      auto a = alive.lock();
      if (!a || !*a) return;
      auto it = me->calls_.find(id);
      if (it == me->calls_.end() || !it->second.modifyRequest) return;
      it->second.modifyGuard = 0;
      me->FinishModify(id, it->second, LINEERR_OPERATIONFAILED);
    });
  });
  return 0;
}

// Ends a hold or unhold for AnswerReceived, the guard timer, Drop or LegClosed. On success the
// call takes the target state; on failure the state has not changed and the media goes back to
// match it.
void SipProvider::FinishModify(ProviderCallId id, Call& call, LONG result) {
  const RequestId request = call.modifyRequest;
  const DWORD target = call.modifyTarget;
  // Cleared before the events below, so that a new hold or unhold made in reply is not refused as
  // a second one.
  call.modifyRequest = 0;
  if (call.modifyGuard) CancelEvent(call.modifyGuard);
  call.modifyGuard = 0;
  if (request != static_cast<RequestId>(-1)) events_.RequestCompleted(request, result);
  if (result == 0 && call.legOpen) {
    SetState(id, target, 0);
  } else if (call.media) {
    call.media->SetHolding(call.state == LINECALLSTATE_ONHOLD);
  }
}

// The far end or the stack has ended the leg. Leg and media go first, then the waiting requests
// fail, and the new state is reported last. The call stays filed as disconnected, or as the
// refusal code maps, until it is dropped or released.
void SipProvider::LegClosed(std::size_t account, LegId leg, LegEnd how, std::uint16_t code) {
  ProviderCallId id = 0;
  Call* call = FindByLeg(account, leg, &id);
  if (!call) return;
  CloseLeg(*call);
  EndMedia(*call);
  if (call->answerRequest) {
    events_.RequestCompleted(call->answerRequest, LINEERR_OPERATIONFAILED);
    call->answerRequest = 0;
  }
  // The media is already gone here, so this completes the request and touches nothing else.
  if (call->modifyRequest) FinishModify(id, *call, LINEERR_OPERATIONFAILED);
  if (how == LegEnd::kRefused) {
    const RefusalState r = StateForRefusal(code);
    SetState(id, r.state, r.mode);
    return;
  }
  const DWORD mode = how == LegEnd::kLost ? LINEDISCONNECTMODE_UNKNOWN : LINEDISCONNECTMODE_NORMAL;
  SetState(id, LINECALLSTATE_DISCONNECTED, mode);
}

void SipProvider::SetState(ProviderCallId id, DWORD state, DWORD mode) {
  auto it = calls_.find(id);
  if (it == calls_.end()) return;
  it->second.state = state;
  // Leaving OFFERING by any state stops the ringing, so callers need not cancel the timer
  // themselves.
  if (state != LINECALLSTATE_OFFERING && it->second.ringTimer) {
    CancelEvent(it->second.ringTimer);
    it->second.ringTimer = 0;
  }
  events_.CallStateChanged(id, state, mode);
}

// Ends the leg without waiting for the far end, for a call that is being released. A call that was
// closed or is hanging up has no open leg and is left alone.
void SipProvider::EndLeg(Call& call) {
  if (!call.legOpen) return;
  CloseLeg(call);
  SignallingOf(call).Hangup(call.leg);
  EndMedia(call);
}

// Callers close the leg first, so openLegs then counts the line's other calls alone. The audio is
// dropped before the media and digits it refers to, and the traffic is added to the line before
// the counters go with the media.
void SipProvider::EndMedia(Call& call) {
  call.audio.reset();
  LineAudio& devices = *lines_[call.line].audio;
  if (!devices.current() && lines_[call.line].openLegs > 0) {
    // The devices go to another call of the line that is still up.
    for (auto& [id, other] : calls_)
      if (other.line == call.line && other.audio) devices.SetCurrent(other.audio.get());
  }
  if (call.media) AddTraffic(lines_[call.line].ended, *call.media);
  call.media.reset();
  call.digits.reset();
}

// ---- Requests -----------------------------------------------------------

LONG SipProvider::MakeCall(RequestId request, DWORD line, std::string_view address, ProviderCallId& out) {
  // A bad line, address or full line is refused here and uses up no call number. After that the
  // call exists in DIALTONE without a leg, and the rest runs through Later, even on the stack
  // thread.
  if (line >= lines_.size()) return LINEERR_BADDEVICEID;
  std::string uri;
  if (!DialTarget(address, AccountOf(line).config, uri)) return LINEERR_INVALADDRESS;
  if (lines_[line].openLegs >= AccountOf(line).config.maxCalls) return LINEERR_RESOURCEUNAVAIL;
  const ProviderCallId id = nextCall_++;
  Call& call = calls_[id];
  call.line = line;
  call.outbound = true;
  call.state = LINECALLSTATE_DIALTONE;
  out = id;
  // After the service has filed the call under its new handle.
  Later([request, id, uri](SipProvider& self) {
    auto it = self.calls_.find(id);
    if (it == self.calls_.end()) return;
    Call& call = it->second;
    std::string offer;
    Account& account = self.AccountOf(call.line);
    if (!self.PrepareMedia(id, call, std::string()) || call.media->MakeOffer(offer) != 0 ||
        account.signalling->Call(uri, account.config.displayName, offer, call.leg) != 0) {
      // The call stays filed in DIALTONE without leg or media, so the service can still drop it,
      // which takes it straight to idle, or release it.
      call.media.reset();
      call.digits.reset();
      if (request) self.events_.RequestCompleted(request, LINEERR_OPERATIONFAILED);
      return;
    }
    self.OpenLeg(id, call);
    // The call exists once its INVITE is out; the far end's answer may
    // take long, and the host must be able to drop the call meanwhile.
    if (request) self.events_.RequestCompleted(request, 0);
    self.SetState(id, LINECALLSTATE_DIALING, 0);
  });
  return 0;
}

namespace {

// An incoming call not yet answered: ringing, or taken with early media.
bool Unanswered(DWORD state) { return state == LINECALLSTATE_OFFERING || state == LINECALLSTATE_ACCEPTED; }

}  // namespace

// Answers a ringing call with early media: the prepared SDP goes out in a provisional response and
// audio starts, but the call is not yet connected. An error returned here means no completion
// follows; after 0 the result comes through RequestCompleted.
LONG SipProvider::Accept(RequestId request, ProviderCallId id) {
  auto it = calls_.find(id);
  if (it == calls_.end()) return LINEERR_INVALCALLHANDLE;
  if (it->second.state != LINECALLSTATE_OFFERING || !it->second.legOpen || it->second.outbound)
    return LINEERR_INVALCALLSTATE;
  OnStack([request, id](SipProvider& self) {
    auto it = self.calls_.find(id);
    // Repeats the checks because the caller may have hung up before the stack thread got here. A
    // call with an answer already sent is refused as well.
    if (it == self.calls_.end() || !it->second.legOpen || it->second.state != LINECALLSTATE_OFFERING ||
        it->second.answerRequest || !it->second.media) {
      if (request) self.events_.RequestCompleted(request, LINEERR_INVALCALLSTATE);
      return;
    }
    Call& call = it->second;
    if (self.SignallingOf(call).Progress(call.leg, call.localAnswer) != 0) {
      if (request) self.events_.RequestCompleted(request, LINEERR_OPERATIONFAILED);
      return;
    }
    self.ConnectAudio(call);
    if (request) self.events_.RequestCompleted(request, 0);
    self.SetState(id, LINECALLSTATE_ACCEPTED, 0);
  });
  return 0;
}

// Sends the final answer with the SDP made when the INVITE arrived, for a call that is ringing or
// accepted. The state stays as it was until LegEstablished reports the acknowledgement.
LONG SipProvider::Answer(RequestId request, ProviderCallId id) {
  auto it = calls_.find(id);
  if (it == calls_.end()) return LINEERR_INVALCALLHANDLE;
  if (!Unanswered(it->second.state) || it->second.outbound || !it->second.legOpen) return LINEERR_INVALCALLSTATE;
  OnStack([request, id](SipProvider& self) {
    auto it = self.calls_.find(id);
    if (it == self.calls_.end() || !it->second.legOpen || !Unanswered(it->second.state)) {
      if (request) self.events_.RequestCompleted(request, LINEERR_INVALCALLSTATE);
      return;
    }
    Call& call = it->second;
    if (self.SignallingOf(call).Answer(call.leg, call.localAnswer) != 0) {
      if (request) self.events_.RequestCompleted(request, LINEERR_OPERATIONFAILED);
      return;
    }
    // Complete once the far end acknowledges the answer.
    call.answerRequest = request;
    // Stopped by hand, since the call may still be in OFFERING and SetState has not run to do it.
    if (call.ringTimer) {
      CancelEvent(call.ringTimer);
      call.ringTimer = 0;
    }
  });
  return 0;
}

// Ends a call in any state. One still ringing is rejected and goes idle at once; one with an open
// leg otherwise waits for the far end in HangUp; one without a leg just goes idle.
LONG SipProvider::Drop(RequestId request, ProviderCallId id) {
  if (!calls_.count(id)) return LINEERR_INVALCALLHANDLE;
  OnStack([request, id](SipProvider& self) {
    auto it = self.calls_.find(id);
    if (it == self.calls_.end()) {
      if (request) self.events_.RequestCompleted(request, LINEERR_INVALCALLHANDLE);
      return;
    }
    Call& call = it->second;
    if (call.hangingUp) {
      // Dropped again while the first hang-up waits: both finish together.
      if (request) call.dropRequests.push_back(request);
      return;
    }
    // Worked out before answerRequest is cleared below: once an answer has been sent the call must
    // be hung up, not declined, though its state still reads as ringing.
    const bool ringing = call.legOpen && !call.outbound && Unanswered(call.state) && !call.answerRequest;
    if (call.answerRequest) {
      self.events_.RequestCompleted(call.answerRequest, LINEERR_OPERATIONFAILED);
      call.answerRequest = 0;
    }
    if (call.modifyRequest) self.FinishModify(id, call, LINEERR_OPERATIONFAILED);
    if (ringing) {
      // Declined while it rings; after early media (an announcement, say)
      // the caller is told the line is not there for it now.
      if (call.state == LINECALLSTATE_ACCEPTED)
        self.SignallingOf(call).Reject(call.leg, 480, "Temporarily Unavailable");
      else
        self.SignallingOf(call).Reject(call.leg, 603, "Decline");
      self.CloseLeg(call);
      self.EndMedia(call);
    } else if (call.legOpen) {
      // BYE when it is up, an error response while the answer is pending,
      // CANCEL while our INVITE waits: done when the far end has answered.
      if (request) call.dropRequests.push_back(request);
      self.HangUp(id, call);
      return;
    }
    if (request) self.events_.RequestCompleted(request, 0);
    if (call.state != LINECALLSTATE_IDLE) self.SetState(id, LINECALLSTATE_IDLE, 0);
  });
  return 0;
}

// Closes the leg at once, which frees the line's room and makes later callbacks for the leg miss
// the call. Two things can then finish the drop, the far end's answer or the 4 s guard, and
// hangingUp lets the first one win.
void SipProvider::HangUp(ProviderCallId id, Call& call) {
  CloseLeg(call);
  call.hangingUp = true;
  std::weak_ptr<bool> alive = alive_;
  SignallingOf(call).Hangup(call.leg, [alive, this, id] {
    std::lock_guard lock(TelephonyMutex());
    if (auto a = alive.lock(); a && *a) HangUpDone(id, 0);
  });
  EndMedia(call);
  call.hangupGuard = ScheduleAfter(kHangupGuard, [alive, this, id] {
    std::lock_guard lock(TelephonyMutex());
    if (auto a = alive.lock(); a && *a) HangUpDone(id, LINEERR_OPERATIONFAILED);
  });
}

// Completes every drop that waited, with 0 when the far end answered and an error when the guard
// ran out; the call goes idle either way. The second arrival, or one for a released call, finds
// nothing to do.
void SipProvider::HangUpDone(ProviderCallId id, LONG result) {
  auto it = calls_.find(id);
  if (it == calls_.end() || !it->second.hangingUp) return;
  Call& call = it->second;
  call.hangingUp = false;
  if (call.hangupGuard) CancelEvent(call.hangupGuard);
  call.hangupGuard = 0;
  // Taken out of the call before the events, so the loop does not depend on the call staying filed
  // while the service handles them.
  const std::vector<RequestId> requests = std::move(call.dropRequests);
  call.dropRequests.clear();
  for (RequestId r : requests) events_.RequestCompleted(r, result);
  // The service may release the call here.
  if (call.state != LINECALLSTATE_IDLE) SetState(id, LINECALLSTATE_IDLE, 0);
  // A loop that waits for the hang-ups (a closing line) looks again.
  PostTask(stack_->thread(), [] {});
}

bool SipProvider::HangupsPending() const {
  // Gives a real reading on the stack thread alone; any other thread is told that nothing is
  // pending.
  if (!stack_->OnThread()) return false;
  return std::any_of(calls_.begin(), calls_.end(), [](const auto& c) { return c.second.hangingUp; });
}

// Has no request number: the end is reported by DigitsGenerated. A duration of 0 gives 100 ms
// tones. If the call loses its media before the stack thread gets here, nothing is sent and no
// event follows.
LONG SipProvider::GenerateDigits(ProviderCallId id, DWORD digitMode, std::string_view digits, DWORD durationMs) {
  auto it = calls_.find(id);
  if (it == calls_.end()) return LINEERR_INVALCALLHANDLE;
  if (digitMode != LINEDIGITMODE_DTMF) return LINEERR_INVALDIGITMODE;
  if (it->second.state != LINECALLSTATE_CONNECTED || !it->second.digits) return LINEERR_INVALCALLSTATE;
  const Duration tone = durationMs ? Duration(std::chrono::milliseconds(durationMs)) : kDefaultDigitTone;
  std::string text(digits);
  OnStack([id, text, tone](SipProvider& self) {
    auto it = self.calls_.find(id);
    if (it == self.calls_.end() || !it->second.digits || !it->second.media) return;
    // A telephoneEvent of 0 or more is taken as agreed with the far end, and the digits go as
    // events; a negative value has Generate send them the other way.
    const bool asEvents = it->second.media->negotiated().telephoneEvent >= 0;
    it->second.digits->Generate(text, tone, asEvents);
    // When nothing is left to play, as with an empty string, the end is reported at once so the
    // host does not wait for it.
    if (!it->second.digits->generating()) self.events_.DigitsGenerated(id, LINEGENERATETERM_DONE);
  });
  return 0;
}

// Reports success and changes nothing, whatever terminal or mode is named.
LONG SipProvider::SetTerminal(RequestId request, DWORD, DWORD, DWORD, bool) {
  if (request) events_.RequestCompleted(request, 0);
  return 0;
}

// The service is done with the call. Its timers are cancelled, an open leg is hung up without
// waiting, and the entry is erased. Callbacks still under way look the call up by number and find
// nothing.
void SipProvider::ReleaseCall(ProviderCallId id) {
  auto it = calls_.find(id);
  if (it == calls_.end()) return;
  if (it->second.ringTimer) CancelEvent(it->second.ringTimer);
  if (it->second.modifyGuard) CancelEvent(it->second.modifyGuard);
  if (it->second.hangupGuard) CancelEvent(it->second.hangupGuard);
  EndLeg(it->second);
  calls_.erase(it);
}

}  // namespace corvane::platform::sip

/*
 * Keeps the tables that tie sessions, open lines and phones, calls, call handles and pending
 * requests together, and turns provider events into messages for applications. A call event takes
 * the lock, updates the record where needed, finds the handles or openers concerned and posts
 * messages to their sessions' threads. A posted task takes the lock again, repeats the look-ups
 * because a close may have come in between, copies the callback out and calls it with the lock
 * released. A handle is listed in several places at once, so the add and remove methods must keep
 * those lists in step. A request stays on the books until its reply is delivered.
 */
#include "platform/telephony/service.h"

#include <algorithm>

#include "corvane/platform/clock.h"
#include "platform/internal/reset_hook.h"
#include "platform/telephony/line_devices.h"

namespace corvane::platform::telephony {

// Recursive because locked functions call one another: InstallTelephonyProvider holds it while
// InstallProvider and then LineDevicesChanged take it again.
std::recursive_mutex& TelephonyMutex() {
  static std::recursive_mutex m;
  return m;
}

namespace {
// A function static, so a static initialiser in another source file can set the factory before
// this file's own globals are initialised.
ProviderFactory& DefaultFactory() {
  static ProviderFactory factory;
  return factory;
}

// The hook holds the lock across both steps, so no other thread sees the emptied tables with the
// previous provider still in place.
const bool g_registered = RegisterResetHook([] {
  std::lock_guard lock(TelephonyMutex());
  TheService().Clear();
  TheService().InstallDefaultProvider();
});

constexpr DWORD kLowestVersion = TAPI_VERSION_1_3;
constexpr DWORD kHighestVersion = TAPI_VERSION_1_4;
}  // namespace

// Takes the highest version both sides know, then checks it against both lower bounds. A range of
// 1.3 to 2.0 agrees on 1.4; 2.0 to 2.2 is capped at 1.4, which is below 2.0, and gives 0; 1.0 to
// 1.2 stays at 1.2, below 1.3, and also gives 0.
DWORD AgreeVersion(DWORD low, DWORD high) {
  if (low > high) return 0;
  DWORD agreed = std::min(high, kHighestVersion);
  if (agreed < std::max(low, kLowestVersion)) return 0;
  return agreed;
}

bool SupportedVersion(DWORD version) { return version >= kLowestVersion && version <= kHighestVersion; }

// Allocated once and never deleted, because posted tasks hold a plain pointer to the service and
// may still be queued when static objects are destroyed.
Service& TheService() {
  static Service* service = new Service();
  return *service;
}

void InstallTelephonyProvider(const ProviderFactory& make) {
  std::lock_guard lock(TelephonyMutex());
  TheService().InstallProvider(make);
}

void SetDefaultTelephonyProvider(ProviderFactory make) {
  std::lock_guard lock(TelephonyMutex());
  DefaultFactory() = std::move(make);
  // Installed at once when there is none yet, so the lines' wave devices
  // are in the table from the start, whatever a host asks first.
  if (!TheService().HasProvider()) TheService().InstallDefaultProvider();
}

// The reference is good only until the next provider is installed, and no lock is taken here, so
// the caller holds TelephonyMutex() for as long as it uses it.
TelephonyProvider& InstalledTelephonyProvider() { return TheService().provider(); }

void AwaitHangups() {
  // Locks for one check at a time, leaving the lock free while the loop runs. HasProvider() is
  // asked first because provider() would install the default provider as a side effect.
  const auto pending = [] {
    std::lock_guard lock(TelephonyMutex());
    return TheService().HasProvider() && TheService().provider().HangupsPending();
  };
  if (pending()) RunUntil([&] { return !pending(); }, kHangupWait);
}

Service::Service() = default;

TelephonyProvider& Service::provider() {
  if (!provider_) InstallDefaultProvider();
  return *provider_;
}

// Does nothing while no default factory is set, so an already installed provider then stays.
void Service::InstallDefaultProvider() {
  std::lock_guard lock(TelephonyMutex());
  if (DefaultFactory()) InstallProvider(DefaultFactory());
}

void Service::InstallProvider(const ProviderFactory& make) {
  std::lock_guard lock(TelephonyMutex());
  // Calls and requests belong to the provider that had them; sessions and
  // open lines stay. The old provider goes before the new one comes, so
  // the two never share a device.
  DropCalls();
  // A reply task already posted for one of these requests finds no entry when it runs and returns
  // without calling the application.
  requests_.clear();
  requestsOf_.clear();
  provider_.reset();
  provider_ = make(*this);
  // Comes last so that the wave device table is rebuilt from the new provider's lines.
  LineDevicesChanged();
}

// Builds the whole table anew and replaces the old one, with entry n describing line n: two lines
// give entries 0 and 1. Without a provider the table becomes empty.
void Service::LineDevicesChanged() {
  std::lock_guard lock(TelephonyMutex());
  std::vector<LineMedia> media;
  if (provider_)
    for (DWORD line = 0; line < provider_->LineCount(); ++line) media.push_back(provider_->LineMediaDevices(line));
  SetLineMedia(std::move(media));
}

// Clears the three places that know a call: the handle table, the records and each open line's
// list. The provider is not told to release the calls, since InstallProvider destroys it right
// afterwards. The caller holds the lock.
void Service::DropCalls() {
  calls_.Clear();
  callRecords_.clear();
  for (auto& open : lines_.All()) open->calls.clear();
}

// Leaves the provider installed; the reset hook replaces it in its next step. Messages still
// queued for the old handles look them up again on delivery.
void Service::Clear() {
  std::lock_guard lock(TelephonyMutex());
  calls_.Clear();
  lines_.Clear();
  openers_.clear();
  phones_.Clear();
  lineApps_.Clear();
  phoneApps_.Clear();
  callRecords_.clear();
  requests_.clear();
  requestsOf_.clear();
  nextRequest_ = 1;
}

// On an error neither device nor replyTo is written. The line handle is checked before the
// address, and address 0 is the only one a line has. Selecting by call ignores hLine: the reply
// goes to the line that holds the call handle.
LONG Service::SelectLineDevice(HLINE hLine, DWORD dwAddressID, HCALL hCall, DWORD dwSelect, DWORD& device,
                               HLINE& replyTo) {
  switch (dwSelect) {
    case LINECALLSELECT_LINE:
    case LINECALLSELECT_ADDRESS: {
      auto open = lines_.Get(hLine);
      if (!open) return LINEERR_INVALLINEHANDLE;
      if (dwSelect == LINECALLSELECT_ADDRESS && dwAddressID != 0) return LINEERR_INVALADDRESSID;
      replyTo = hLine;
      device = open->device;
      return 0;
    }
    case LINECALLSELECT_CALL: {
      auto view = FindCall(hCall);
      if (!view.handle) return LINEERR_INVALCALLHANDLE;
      replyTo = view.handle->line;
      device = view.record->line;
      return 0;
    }
    default:
      return LINEERR_INVALCALLSELECT;
  }
}

// Sets both members or neither: a handle whose call has no record is reported as unknown. The
// record pointer points into a std::map, so adding other calls leaves it valid, but it dangles
// once this call's record is erased; use it only under the lock.
Service::CallView Service::FindCall(HCALL h) {
  CallView v;
  v.handle = calls_.Get(h);
  if (!v.handle) return v;
  auto it = callRecords_.find(v.handle->call);
  if (it == callRecords_.end()) {
    v.handle.reset();
    return v;
  }
  v.record = &it->second;
  return v;
}

namespace {
// Handles sort by value: the order the service has always given them.
void InsertInOrder(std::vector<std::uint32_t>& list, std::uint32_t handle) {
  // lower_bound needs the list sorted already, so every insertion has to come through here.
  list.insert(std::lower_bound(list.begin(), list.end(), handle), handle);
}
void EraseFrom(std::vector<std::uint32_t>& list, std::uint32_t handle) {
  auto it = std::lower_bound(list.begin(), list.end(), handle);
  if (it != list.end() && *it == handle) list.erase(it);
}
}  // namespace

// Returns shared pointers in a new list, so callers may remove handles or erase the record while
// they walk it. Handles no longer in the table are skipped.
std::vector<std::shared_ptr<CallHandle>> Service::HandlesOf(ProviderCallId call) const {
  std::vector<std::shared_ptr<CallHandle>> out;
  auto it = callRecords_.find(call);
  if (it == callRecords_.end()) return out;
  for (HCALL h : it->second.handles)
    if (auto handle = calls_.Get(h)) out.push_back(std::move(handle));
  return out;
}

// The handle is known only after the table has taken the line, so self is filled in afterwards. On
// failure nothing has been entered elsewhere. CloseLine undoes the entries made here.
HLINE Service::AddLine(std::shared_ptr<OpenLine> open) {
  const HLINE line = lines_.Add(open);
  if (!line) return 0;
  open->self = line;
  InsertInOrder(openers_[open->device], line);
  if (auto session = lineApps_.Get(open->app)) session->lines.push_back(line);
  return line;
}

std::vector<std::shared_ptr<OpenLine>> Service::OpenersOf(DWORD device) const {
  std::vector<std::shared_ptr<OpenLine>> out;
  auto it = openers_.find(device);
  if (it == openers_.end()) return out;
  for (HLINE l : it->second)
    if (auto open = lines_.Get(l)) out.push_back(std::move(open));
  return out;
}

HLINEAPP Service::StartLineSession(LINECALLBACK callback, const char* appName) {
  return StartSession(lineApps_, callback, appName);
}

HPHONEAPP Service::StartPhoneSession(PHONECALLBACK callback, const char* appName) {
  return StartSession(phoneApps_, callback, appName);
}

// The calling thread is remembered because every message and reply of the session is posted to it.
// A null name is stored as an empty one.
DWORD Service::StartSession(HandleTable<Session>& table, LINECALLBACK callback, const char* appName) {
  auto session = std::make_shared<Session>();
  session->thread = CurrentThreadId();
  session->callback = callback;
  session->appName = appName ? appName : "";
  return table.Add(session);
}

RequestId Service::NewRequest(PendingRequest request) {
  RequestId id = nextRequest_;
  // Ids run from 1 to 0x7FFFFFFF and then start at 1 again, so an id is positive as a LONG and
  // never 0, the value RemoveCallHandle passes to Drop when no reply is owed.
  nextRequest_ = nextRequest_ >= 0x7FFFFFFF ? 1 : nextRequest_ + 1;
  requests_[id] = request;
  requestsOf_[DeviceKey(request.phone, request.device)].push_back(id);
  return id;
}

void Service::CancelRequest(RequestId request) {
  if (auto it = requests_.find(request); it != requests_.end()) ForgetRequest(it);
}

// The request is erased last, because its id and device are still read through the iterator to
// find and trim the device's list. Empty lists are removed so the map does not grow with closed
// handles.
void Service::ForgetRequest(std::map<RequestId, PendingRequest>::iterator it) {
  if (auto list = requestsOf_.find(DeviceKey(it->second.phone, it->second.device)); list != requestsOf_.end()) {
    std::erase(list->second, it->first);
    if (list->second.empty()) requestsOf_.erase(list);
  }
  requests_.erase(it);
}

void Service::ForgetRequestsOf(bool phone, DWORD device) {
  auto list = requestsOf_.find(DeviceKey(phone, device));
  if (list == requestsOf_.end()) return;
  for (RequestId id : list->second) requests_.erase(id);
  requestsOf_.erase(list);
}

PendingRequest* Service::FindRequest(RequestId request) {
  auto it = requests_.find(request);
  return it == requests_.end() ? nullptr : &it->second;
}

void Service::PostLineMessage(HLINE line, DWORD hDevice, DWORD msg, DWORD p1, DWORD p2, DWORD p3) {
  auto open = lines_.Get(line);
  if (!open) return;
  auto session = lineApps_.Get(open->app);
  if (!session) return;
  // A call message is dropped if the application has given up the call
  // handle by the time it would be delivered.
  const bool callMessage = msg != LINE_LINEDEVSTATE && msg != LINE_ADDRESSSTATE && msg != LINE_CLOSE;
  // Only handles and values are captured, not the open line or session, so a message in the queue
  // does not keep either alive.
  PostTask(session->thread, [this, line, hDevice, msg, p1, p2, p3, callMessage] {
    LINECALLBACK callback = nullptr;
    CallbackInstance instance = 0;
    {
      std::lock_guard lock(TelephonyMutex());
      auto open = lines_.Get(line);
      if (!open) return;
      auto session = lineApps_.Get(open->app);
      if (!session || !session->callback) return;
      // For a call message hDevice is the call handle itself.
      if (callMessage && !calls_.Get(hDevice)) return;
      callback = session->callback;
      instance = open->instance;
    }
    // Runs after the lock's scope has ended, so the application can call back into the service
    // without holding up other threads.
    callback(hDevice, msg, instance, p1, p2, p3);
  });
}

void Service::PostPhoneMessage(HPHONE phone, DWORD msg, DWORD p1, DWORD p2, DWORD p3) {
  auto open = phones_.Get(phone);
  if (!open) return;
  auto session = phoneApps_.Get(open->app);
  if (!session) return;
  PostTask(session->thread, [this, phone, msg, p1, p2, p3] {
    PHONECALLBACK callback = nullptr;
    CallbackInstance instance = 0;
    {
      std::lock_guard lock(TelephonyMutex());
      auto open = phones_.Get(phone);
      if (!open) return;
      auto session = phoneApps_.Get(open->app);
      if (!session || !session->callback) return;
      callback = session->callback;
      instance = open->instance;
    }
    callback(phone, msg, instance, p1, p2, p3);
  });
}

// The call's record must exist first: without one, the handle is missing from the record's list
// and HandlesOf never returns it.
HCALL Service::AddCallHandle(HLINE line, ProviderCallId call, DWORD privilege) {
  auto h = std::make_shared<CallHandle>();
  h->line = line;
  h->call = call;
  h->privilege = privilege;
  HCALL handle = calls_.Add(h);
  if (!handle) return 0;
  h->self = handle;
  if (auto open = lines_.Get(line)) open->calls.push_back(handle);
  if (auto it = callRecords_.find(call); it != callRecords_.end()) InsertInOrder(it->second.handles, handle);
  return handle;
}

// The handle leaves the table first, so HandlesOf below sees only the others. If the owner goes
// while a monitor stays, the call is dropped, its record remains for the monitor, and the
// monitor's later removal from the idle call releases it.
void Service::RemoveCallHandle(HCALL h) {
  auto handle = calls_.Remove(h);
  if (!handle) return;
  if (auto open = lines_.Get(handle->line)) std::erase(open->calls, h);
  auto it = callRecords_.find(handle->call);
  if (it == callRecords_.end()) return;
  EraseFrom(it->second.handles, h);
  auto rest = HandlesOf(handle->call);
  const bool idle = it->second.state == LINECALLSTATE_IDLE;
  if (rest.empty() && idle) {
    provider_->ReleaseCall(handle->call);
    callRecords_.erase(it);
    return;
  }
  // True when none of the remaining handles owns the call, which includes the case of no handles
  // remaining.
  const bool ownerLeft = std::none_of(rest.begin(), rest.end(),
                                      [](auto& r) { return r->privilege & LINECALLPRIVILEGE_OWNER; });
  if (!idle && ownerLeft && (handle->privilege & LINECALLPRIVILEGE_OWNER)) {
    // Nobody owns the call any more: it is dropped, with no reply owed.
    provider_->Drop(0, handle->call);
  }
}

void Service::CloseLine(HLINE line) {
  auto open = lines_.Get(line);
  if (!open) return;
  // A copy, because RemoveCallHandle erases from open->calls during the loop. The line itself
  // leaves the table last, since those removals look it up.
  const std::vector<HCALL> held = open->calls;
  for (HCALL h : held) RemoveCallHandle(h);
  ForgetRequestsOf(false, line);
  if (auto it = openers_.find(open->device); it != openers_.end()) {
    EraseFrom(it->second, line);
    if (it->second.empty()) openers_.erase(it);
  }
  if (auto session = lineApps_.Get(open->app)) std::erase(session->lines, line);
  lines_.Remove(line);
}

void Service::ClosePhone(HPHONE phone) {
  ForgetRequestsOf(true, phone);
  phones_.Remove(phone);
}

void Service::EndLineSession(HLINEAPP app) {
  if (auto session = lineApps_.Get(app)) {
    // A copy again: CloseLine erases each line from the session's own list, for which the session
    // must still be in its table.
    const std::vector<HLINE> open = session->lines;
    for (HLINE l : open) CloseLine(l);
  }
  lineApps_.Remove(app);
}

void Service::EndPhoneSession(HPHONEAPP app) {
  // A phone session keeps no list of its phones, so all open phones are searched.
  for (auto& p : phones_.All())
    if (p->app == app) ClosePhone(p->self);
  phoneApps_.Remove(app);
}

void Service::CallOffered(DWORD line, ProviderCallId call, const PartyId& caller, DWORD mediaModes) {
  std::lock_guard lock(TelephonyMutex());
  // Made before any handle, since AddCallHandle only enters handles into an existing record.
  CallRecord& rec = callRecords_[call];
  rec.line = line;
  rec.state = LINECALLSTATE_OFFERING;
  rec.origin = LINECALLORIGIN_EXTERNAL;
  rec.reason = LINECALLREASON_DIRECT;
  rec.mediaMode = mediaModes;
  rec.caller = caller;

  auto open = OpenersOf(line);
  // The owner is the first opener for one of the call's media modes, or
  // failing that the first that takes calls of unknown media.
  std::shared_ptr<OpenLine> owner;
  // Media match outranks handle order: if the first opener takes only unknown media and the second
  // takes the call's mode, the second becomes owner. The unknown mode is tried only when the first
  // pass finds nobody.
  for (DWORD wanted : {mediaModes, LINEMEDIAMODE_UNKNOWN}) {
    for (auto& l : open) {
      if ((l->privileges & LINECALLPRIVILEGE_OWNER) && (l->mediaModes & wanted)) {
        owner = l;
        break;
      }
    }
    if (owner) break;
  }
  std::vector<std::pair<HLINE, HCALL>> offered;
  for (auto& l : open) {
    DWORD privilege = 0;
    if (l == owner)
      privilege = LINECALLPRIVILEGE_OWNER;
    else if (l->privileges & LINECALLPRIVILEGE_MONITOR)
      privilege = LINECALLPRIVILEGE_MONITOR;
    // Openers with neither privilege get no handle and hear nothing of the call.
    if (privilege) offered.emplace_back(l->self, AddCallHandle(l->self, call, privilege));
  }
  for (auto& [l, h] : offered) {
    auto handle = calls_.Get(h);
    PostLineMessage(l, h, LINE_CALLSTATE, LINECALLSTATE_OFFERING, 0, handle->privilege);
  }
}

void Service::CallStateChanged(ProviderCallId call, DWORD state, DWORD mode) {
  std::lock_guard lock(TelephonyMutex());
  auto it = callRecords_.find(call);
  if (it == callRecords_.end()) return;
  CallRecord& rec = it->second;
  // A repeated report posts nothing; the same state with a different mode still counts as a
  // change.
  if (rec.state == state && rec.stateMode == mode) return;
  rec.state = state;
  rec.stateMode = mode;
  auto handles = HandlesOf(call);
  // The counterpart of the release in RemoveCallHandle, for calls whose last handle went before
  // they became idle.
  if (handles.empty() && state == LINECALLSTATE_IDLE) {
    provider_->ReleaseCall(call);
    callRecords_.erase(it);
    return;
  }
  for (auto& h : handles) {
    // Cleared here so that a later DigitsGenerated does not report on a call that has ended.
    if (state == LINECALLSTATE_IDLE || state == LINECALLSTATE_DISCONNECTED) h->generating = false;
    PostLineMessage(h->line, h->self, LINE_CALLSTATE, state, mode, 0);
  }
}

void Service::CallerIdChanged(ProviderCallId call, const PartyId& caller) {
  std::lock_guard lock(TelephonyMutex());
  auto it = callRecords_.find(call);
  if (it == callRecords_.end()) return;
  it->second.caller = caller;
  for (auto& h : HandlesOf(call)) PostLineMessage(h->line, h->self, LINE_CALLINFO, LINECALLINFOSTATE_CALLERID, 0, 0);
}

void Service::LineRinging(DWORD line, ProviderCallId call) {
  std::lock_guard lock(TelephonyMutex());
  auto it = callRecords_.find(call);
  // Rings count only while the call is being offered; one that arrives after an answer is ignored.
  if (it == callRecords_.end() || it->second.state != LINECALLSTATE_OFFERING) return;
  const DWORD count = ++it->second.ringCount;
  for (auto& l : OpenersOf(line)) {
    if (l->lineStates & LINEDEVSTATE_RINGING)
      PostLineMessage(l->self, l->self, LINE_LINEDEVSTATE, LINEDEVSTATE_RINGING, 0, count);
  }
}

void Service::DigitDetected(ProviderCallId call, char digit, DWORD mode) {
  std::lock_guard lock(TelephonyMutex());
  for (auto& h : HandlesOf(call)) {
    // The cast through unsigned char keeps a character above 0x7F from being sign-extended into a
    // huge DWORD where char is signed.
    if (h->monitorDigitModes & mode)
      PostLineMessage(h->line, h->self, LINE_MONITORDIGITS, static_cast<unsigned char>(digit), mode,
                      TickCountMs());
  }
}

void Service::DigitsGenerated(ProviderCallId call, DWORD termination) {
  std::lock_guard lock(TelephonyMutex());
  for (auto& h : HandlesOf(call)) {
    if (!h->generating) continue;
    h->generating = false;
    PostLineMessage(h->line, h->self, LINE_GENERATE, termination, TickCountMs(), 0);
  }
}

void Service::RequestCompleted(RequestId request, LONG result) {
  std::lock_guard lock(TelephonyMutex());
  DeliverReply(request, result);
}

void Service::HookSwitchChanged(DWORD phone, DWORD hookSwitchDev, DWORD mode) {
  std::lock_guard lock(TelephonyMutex());
  // Anything other than the handset or speaker is reported as the headset.
  DWORD state = hookSwitchDev == PHONEHOOKSWITCHDEV_HANDSET   ? PHONESTATE_HANDSETHOOKSWITCH
                : hookSwitchDev == PHONEHOOKSWITCHDEV_SPEAKER ? PHONESTATE_SPEAKERHOOKSWITCH
                                                              : PHONESTATE_HEADSETHOOKSWITCH;
  for (auto& p : phones_.All())
    if (p->device == phone && (p->phoneStates & state)) PostPhoneMessage(p->self, PHONE_STATE, state, mode, 0);
}

// Finds only the thread here and leaves the request on the books, so closing the line or phone
// before delivery still cancels the reply.
void Service::DeliverReply(RequestId request, LONG result) {
  auto it = requests_.find(request);
  if (it == requests_.end()) return;
  const PendingRequest pending = it->second;
  std::shared_ptr<Session> session;
  if (pending.phone) {
    if (auto p = phones_.Get(pending.device)) session = phoneApps_.Get(p->app);
  } else {
    if (auto l = lines_.Get(pending.device)) session = lineApps_.Get(l->app);
  }
  if (!session) {
    ForgetRequest(it);
    return;
  }
  PostTask(session->thread, [this, request, result] {
    LINECALLBACK callback = nullptr;
    CallbackInstance instance = 0;
    DWORD msg = LINE_REPLY;
    {
      std::lock_guard lock(TelephonyMutex());
      auto it = requests_.find(request);
      if (it == requests_.end()) return;  // cancelled by a close or shutdown
      PendingRequest pending = it->second;
      // Taken off before the callback runs, so a request is answered at most once. The copy above
      // is needed because this destroys the entry.
      ForgetRequest(it);
      std::shared_ptr<Session> session;
      if (pending.phone) {
        auto p = phones_.Get(pending.device);
        if (!p) return;
        session = phoneApps_.Get(p->app);
        instance = p->instance;
        msg = PHONE_REPLY;
      } else {
        auto l = lines_.Get(pending.device);
        if (!l) return;
        session = lineApps_.Get(l->app);
        instance = l->instance;
      }
      if (!session || !session->callback) return;
      callback = session->callback;
      if (pending.newCall) {
        // The new call's handle reaches the caller's variable only on success and just before the
        // callback, so that variable must live until the reply. On failure the handle made in
        // advance is removed.
        if (result == 0 && pending.callOut)
          *pending.callOut = pending.newCall;
        else if (result != 0)
          RemoveCallHandle(pending.newCall);
      }
    }
    callback(0, msg, instance, request, static_cast<DWORD>(result), 0);
  });
}

}  // namespace corvane::platform::telephony

// The telephony service's bookkeeping: sessions, open devices, call handles,
// pending requests, and the delivery of messages to sessions. The tables
// are the service's own; the public functions of tapi.h reach them through
// its look-ups by handle, check their arguments against them, ask the
// provider to act, and report through the service.
//
// Everything here is guarded by TelephonyMutex(), a recursive lock, which
// the provider takes too; callbacks into applications are posted to their
// threads and never run under it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/tapi.h"
#include "platform/internal/fault_check.h"
#include "platform/internal/handle_table.h"
#include "platform/telephony/provider.h"

namespace corvane::platform::telephony {

struct Session {
  ThreadId thread = 0;
  LINECALLBACK callback = nullptr;
  std::string appName;
  // The lines the session has open (line sessions).
  std::vector<HLINE> lines;
};

struct OpenLine {
  HLINE self = 0;
  HLINEAPP app = 0;
  DWORD device = 0;
  DWORD apiVersion = 0;
  CallbackInstance instance = 0;
  DWORD privileges = 0;
  DWORD mediaModes = 0;
  DWORD lineStates = 0;
  DWORD addressStates = 0;
  // The call handles the open line holds.
  std::vector<HCALL> calls;
};

struct OpenPhone {
  HPHONE self = 0;
  HPHONEAPP app = 0;
  DWORD device = 0;
  CallbackInstance instance = 0;
  DWORD privilege = 0;
  DWORD phoneStates = 0;
};

// One call as the service follows it, shared by every handle on it.
struct CallRecord {
  DWORD line = 0;
  DWORD state = 0;
  DWORD stateMode = 0;
  DWORD origin = 0;
  DWORD reason = 0;
  DWORD mediaMode = 0;
  DWORD ringCount = 0;
  PartyId caller;
  std::string called;
  // Every handle on the call, in handle order.
  std::vector<HCALL> handles;
};

// An application's handle on a call.
struct CallHandle {
  HCALL self = 0;
  HLINE line = 0;
  ProviderCallId call = 0;
  DWORD privilege = 0;
  DWORD monitorDigitModes = 0;
  bool generating = false;
};

struct PendingRequest {
  bool phone = false;
  // The open line or phone the request was made on: its session receives
  // the reply, with the callback instance given when it was opened.
  DWORD device = 0;
  // lineMakeCall: where the new call's handle goes, and the handle.
  HCALL* callOut = nullptr;
  HCALL newCall = 0;
};

class Service final : public ProviderEvents {
 public:
  Service();

  // The installed provider (the default one until another is installed).
  TelephonyProvider& provider();
  bool HasProvider() const { return provider_ != nullptr; }
  // Replaces the provider; the old one's calls and pending requests go
  // with it, and its lines' devices leave the wave device table.
  void InstallProvider(const ProviderFactory& make);
  void InstallDefaultProvider();
  // Drops every session, handle and request (platform reset).
  void Clear();

  // The bookkeeping, by handle: nullptr for a handle that is not (or no
  // longer) valid.
  std::shared_ptr<Session> LineApp(HLINEAPP app) { return lineApps_.Get(app); }
  std::shared_ptr<Session> PhoneApp(HPHONEAPP app) { return phoneApps_.Get(app); }
  std::shared_ptr<OpenLine> Line(HLINE line) { return lines_.Get(line); }
  std::shared_ptr<OpenPhone> Phone(HPHONE phone) { return phones_.Get(phone); }
  std::vector<std::shared_ptr<OpenLine>> AllLines() const { return lines_.All(); }
  std::vector<std::shared_ptr<OpenPhone>> AllPhones() const { return phones_.All(); }
  // Opens a line for a session: the handle, or 0 when none is left.
  HLINE AddLine(std::shared_ptr<OpenLine> line);
  // The open lines on a line device, in handle order.
  std::vector<std::shared_ptr<OpenLine>> OpenersOf(DWORD device) const;
  // The handles on a call, in handle order.
  std::vector<std::shared_ptr<CallHandle>> HandlesOf(ProviderCallId call) const;
  HPHONE AddPhone(std::shared_ptr<OpenPhone> phone) { return phones_.Add(std::move(phone)); }
  // A call the host placed: its record, made now.
  CallRecord& NewCallRecord(ProviderCallId call) { return callRecords_[call]; }

  // The records of a call handle; nullptrs for an unknown handle.
  struct CallView {
    std::shared_ptr<CallHandle> handle;
    CallRecord* record = nullptr;
  };
  CallView FindCall(HCALL h);

  // The line device a request names by its select mode (the line, an
  // address of it, or a call on it), and the open line its reply goes to.
  // 0, or the service's error for a bad handle, address or mode.
  LONG SelectLineDevice(HLINE hLine, DWORD dwAddressID, HCALL hCall, DWORD dwSelect, DWORD& device,
                        HLINE& replyTo);

  // Starts a line or phone session on the calling thread; 0 when no
  // handle is left.
  HLINEAPP StartLineSession(LINECALLBACK callback, const char* appName);
  HPHONEAPP StartPhoneSession(PHONECALLBACK callback, const char* appName);

  RequestId NewRequest(PendingRequest request);
  void CancelRequest(RequestId request);
  // The pending request, or nullptr.
  PendingRequest* FindRequest(RequestId request);

  // Posts a message of an open line (its calls included) to its session.
  void PostLineMessage(HLINE line, DWORD hDevice, DWORD msg, DWORD p1, DWORD p2, DWORD p3);
  void PostPhoneMessage(HPHONE phone, DWORD msg, DWORD p1, DWORD p2, DWORD p3);

  // Creates a handle on an existing call for an open line.
  HCALL AddCallHandle(HLINE line, ProviderCallId call, DWORD privilege);
  // Removes a handle; the provider releases the call when it was the last
  // and the call is idle, and is told to drop it when its last owner goes
  // while it is still active.
  void RemoveCallHandle(HCALL h);
  void CloseLine(HLINE line);
  void ClosePhone(HPHONE phone);
  void EndLineSession(HLINEAPP app);
  void EndPhoneSession(HPHONEAPP app);

  // ProviderEvents.
  void CallOffered(DWORD line, ProviderCallId call, const PartyId& caller, DWORD mediaModes) override;
  void CallStateChanged(ProviderCallId call, DWORD state, DWORD mode) override;
  void CallerIdChanged(ProviderCallId call, const PartyId& caller) override;
  void LineRinging(DWORD line, ProviderCallId call) override;
  void DigitDetected(ProviderCallId call, char digit, DWORD mode) override;
  void DigitsGenerated(ProviderCallId call, DWORD termination) override;
  void RequestCompleted(RequestId request, LONG result) override;
  void HookSwitchChanged(DWORD phone, DWORD hookSwitchDev, DWORD mode) override;
  void LineDevicesChanged() override;

 private:
  DWORD StartSession(HandleTable<Session>& table, LINECALLBACK callback, const char* appName);
  void DeliverReply(RequestId request, LONG result);
  // Forgets every call and its handles (the lines stay open).
  void DropCalls();
  // Takes a request off the books, and off its line's or phone's list.
  void ForgetRequest(std::map<RequestId, PendingRequest>::iterator it);
  // Takes every request of an open line or phone off the books.
  void ForgetRequestsOf(bool phone, DWORD device);
  static std::uint64_t DeviceKey(bool phone, DWORD device) { return (std::uint64_t{phone} << 32) | device; }

  HandleTable<Session> lineApps_;
  HandleTable<Session> phoneApps_;
  HandleTable<OpenLine> lines_;
  HandleTable<OpenPhone> phones_;
  HandleTable<CallHandle> calls_;
  std::map<ProviderCallId, CallRecord> callRecords_;
  std::unique_ptr<TelephonyProvider> provider_;
  std::map<RequestId, PendingRequest> requests_;
  // The open lines of each line device, in handle order.
  std::unordered_map<DWORD, std::vector<HLINE>> openers_;
  // The pending requests of each open line and phone (DeviceKey).
  std::unordered_map<std::uint64_t, std::vector<RequestId>> requestsOf_;
  RequestId nextRequest_ = 1;
};

// The telephony service's fault check: every call opens with
//   if (auto r = telephony::TapiFault("lineOpen")) return *r;
inline std::optional<LONG> TapiFault(std::string_view call) { return faults::InjectedResult<LONG>(call); }

// The one service of the process.
Service& TheService();

// After lineClose or lineShutdown has dropped calls: runs the calling
// thread's loop while the provider's hang-ups are pending, for at most
// kHangupWait. Returns at once (running nothing) when none is pending.
// Called without the telephony lock, which the loop's work takes.
inline constexpr Duration kHangupWait = std::chrono::seconds(5);
void AwaitHangups();

// The version check both device kinds use: the agreed version, or 0 when
// the range holds none this service speaks.
DWORD AgreeVersion(DWORD low, DWORD high);
bool SupportedVersion(DWORD version);

}  // namespace corvane::platform::telephony

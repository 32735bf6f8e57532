// cTapi: turning the service's messages into events (DispatchTapiMessage,
// OnCallState, OnLineDevState, ReadCallerID, LoWordOf).
#include "corvane/arith.h"
#include "corvane/ctapi.h"
#include "corvane/error.h"
#include "corvane/text.h"
#include "telephony/control_book.h"
#include "telephony/ctapi_module.h"
#include "telephony/record_text.h"

namespace corvane {

namespace pf = platform;

namespace {
// These texts stand in for both number and name when ReadCallerID has no real ones to give.
constexpr char16_t kUnknown[] = u"UNKNOWN";
constexpr char16_t kBlocked[] = u"BLOCKED CALL";
constexpr char16_t kOutOfArea[] = u"OUT OF AREA";
constexpr char16_t kUnavailable[] = u"CALLERID UNAVAILABLE";

// The handler runs from a copy: it may replace itself, or destroy the
// control that holds it, and still finish.
template <typename Event, typename... Args>
void Raise(const Event& event, Args&&... args) {
  if (!event) return;
  const Event handler = event;
  handler(std::forward<Args>(args)...);
}
}  // namespace

// Reached from the module's callbacks after the control was found by its instance. An exception
// thrown here or in a handler ends in the catch there, so it costs this one message only.
void cTapi::DispatchTapiMessage(DWORD hDevice, DWORD dwMsg, DWORD dwParam1, DWORD dwParam2, DWORD dwParam3) {
  switch (dwMsg) {
    case pf::LINE_CALLINFO: {
      std::u16string number, name;
      ReadCallerID(hDevice, number, name);
      // The event takes the name first, while ReadCallerID takes the number first; keep the two
      // orders apart.
      Raise(Events.CallerID, name, number);
      break;
    }
    case pf::LINE_CALLSTATE:
      OnCallState(hDevice, dwParam1);
      break;
    case pf::LINE_GENERATE:
      Raise(Events.DoneGenerateDigits);
      break;
    case pf::LINE_LINEDEVSTATE:
      OnLineDevState(dwParam1, dwParam3);
      break;
    case pf::LINE_MONITORDIGITS: {
      const std::int16_t code = LoWordOf(static_cast<std::int32_t>(dwParam1));
      // The digit must fit one character: 0x35 gives 53 and so "5". Anything outside 0 to 255
      // raises no event.
      if (code < 0 || code > 255) throw SubscriptError();
      Raise(Events.MonitorDigit, text::FromAnsi(std::string(1, static_cast<char>(code))));
      break;
    }
    case pf::LINE_REPLY:
      // The first value is the request's number, as the asynchronous call returned it; the second
      // is its outcome, 0 for success.
      Raise(Events.ProcNumber, static_cast<std::int32_t>(dwParam1), static_cast<std::int32_t>(dwParam2));
      break;
    default:
      break;
  }
}

void cTapi::OnCallState(DWORD call, DWORD state) {
  // The instance is kept aside: a handler may destroy the control, and the
  // rows that act after their event must then stop.
  const pf::CallbackInstance me = instance_;
  switch (state) {
    case pf::LINECALLSTATE_IDLE:
      Raise(Events.Idle);
      // Uses the parameter and no member, so it still works when the Idle handler has destroyed
      // the control.
      pf::lineDeallocateCall(call);
      break;
    case pf::LINECALLSTATE_OFFERING:
      // Stored before the event, so that the handler can call LineAccept or LineAnswer at once.
      g_hCall = call;
      Raise(Events.IncomingCall);
      break;
    case pf::LINECALLSTATE_DIALING:
      Raise(Events.Dialing);
      break;
    case pf::LINECALLSTATE_CONNECTED:
      // Set before the event, so LineIsConnected already says CtlTrue in the handler. On
      // disconnecting, the flag is cleared after the event, and the handler there still reads
      // CtlTrue.
      g_Connected = CtlTrue;
      Raise(Events.Connected);
      break;
    case pf::LINECALLSTATE_DISCONNECTED:
      Raise(Events.Disconnected);
      if (ctapi_book::Alive(me)) g_Connected = CtlFalse;
      break;
    default:
      break;
  }
}

void cTapi::OnLineDevState(DWORD state, DWORD count) {
  if (state == pf::LINEDEVSTATE_RINGING) Raise(Events.Ring, static_cast<std::int32_t>(count));
}

std::int16_t cTapi::LoWordOf(std::int32_t value) {
  // Bit 15 is the sign of the low word, so the upper half is filled with ones: 0xFFFF becomes
  // 0xFFFFFFFF, which is -1.
  if (value & 0x8000) return static_cast<std::int16_t>(static_cast<std::uint32_t>(value) | 0xFFFF0000u);
  return arith::ToInt16(value);
}

void cTapi::ReadCallerID(DWORD call, std::u16string& number, std::u16string& name) {
  g_CallerNumber.clear();
  g_CallerName.clear();
  number.clear();
  name.clear();

  ctapi_module::VarRecord<pf::LINECALLINFO> info;
  // Both texts are empty at this point, and the CallerID event is still raised with them.
  if (pf::lineGetCallInfo(call, &info.fixed) != 0) return;

  auto field = [&](DWORD offset, DWORD size) {
    auto text = record_text::ReadField(info.area, sizeof info.area, sizeof(pf::LINECALLINFO), offset, size);
    // A field that reaches outside the record abandons the whole message, so no CallerID event
    // follows.
    if (!text) throw SubscriptError();
    return text::FromAnsi(*text);
  };
  const DWORD flags = info.fixed.dwCallerIDFlags;
  if (flags & pf::LINECALLPARTYID_ADDRESS) {
    g_CallerNumber = field(info.fixed.dwCallerIDOffset, info.fixed.dwCallerIDSize);
    number = g_CallerNumber;
  } else {
    number = kUnknown;
  }
  if (flags & pf::LINECALLPARTYID_NAME) {
    g_CallerName = field(info.fixed.dwCallerIDNameOffset, info.fixed.dwCallerIDNameSize);
    name = g_CallerName;
  } else {
    name = kUnknown;
  }
  // The last matching test wins: blocked and unavailable together give the unavailable text. Only
  // the outputs change; g_CallerNumber and g_CallerName keep what the record held.
  if (flags & pf::LINECALLPARTYID_BLOCKED) number = name = kBlocked;
  if (flags & pf::LINECALLPARTYID_OUTOFAREA) number = name = kOutOfArea;
  if (flags & pf::LINECALLPARTYID_UNKNOWN) number = name = kUnknown;
  if (flags & pf::LINECALLPARTYID_UNAVAIL) number = name = kUnavailable;
}

}  // namespace corvane

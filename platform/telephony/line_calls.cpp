// Call control: lineMakeCall, lineAccept, lineAnswer, lineDrop, lineHold, lineUnhold,
// lineDeallocateCall, lineGenerateDigits, lineMonitorDigits, lineSetTerminal,
// lineSetCallPrivilege, lineHandoff.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "corvane/platform/tapi.h"
#include "platform/telephony/service.h"

namespace corvane::platform {

using telephony::PendingRequest;
using telephony::TelephonyMutex;
using telephony::TheService;

namespace {

// Finds the call handle and checks that the caller owns it and that the
// call is in one of `states`; 0 or the code to refuse with.
LONG CheckOwnedCall(HCALL hCall, DWORD states, telephony::Service::CallView& view) {
  // The order of the checks decides which code the caller sees: an unknown handle first, then
  // missing ownership, then the wrong state. `view.record` is read only once the handle has been
  // found.
  view = TheService().FindCall(hCall);
  if (!view.handle) return LINEERR_INVALCALLHANDLE;
  if (!(view.handle->privilege & LINECALLPRIVILEGE_OWNER)) return LINEERR_NOTOWNER;
  if (!(view.record->state & states)) return LINEERR_INVALCALLSTATE;
  return 0;
}

// Leaves out OFFERING and IDLE, so each operation adjusts the set: lineDrop adds OFFERING,
// lineGenerateDigits takes DISCONNECTED away.
constexpr DWORD kActiveStates = LINECALLSTATE_ACCEPTED | LINECALLSTATE_DIALTONE | LINECALLSTATE_DIALING |
                                LINECALLSTATE_RINGBACK | LINECALLSTATE_BUSY | LINECALLSTATE_SPECIALINFO |
                                LINECALLSTATE_CONNECTED | LINECALLSTATE_PROCEEDING | LINECALLSTATE_ONHOLD |
                                LINECALLSTATE_CONFERENCED | LINECALLSTATE_ONHOLDPENDCONF |
                                LINECALLSTATE_ONHOLDPENDTRANSFER | LINECALLSTATE_DISCONNECTED |
                                LINECALLSTATE_UNKNOWN;
constexpr DWORD kAnyState = kActiveStates | LINECALLSTATE_OFFERING | LINECALLSTATE_IDLE;

// A call request the provider finishes later: the reply goes to the line
// the call belongs to.
template <typename Start>
LONG StartCallRequest(const telephony::Service::CallView& view, Start start) {
  auto& service = TheService();
  PendingRequest pending;
  pending.device = view.handle->line;
  // The request is registered before `start` runs because the provider needs its id to complete
  // it. If the provider refuses, the request is cancelled, so the application gets the error code
  // alone and is left with no reply to wait for.
  telephony::RequestId request = service.NewRequest(pending);
  if (LONG r = start(request)) {
    service.CancelRequest(request);
    return r;
  }
  return static_cast<LONG>(request);
}

// An empty string passes here, so lineGenerateDigits refuses it separately. For pulse, "12,3"
// passes and "12#" fails at the '#'; for DTMF both pass. strchr would also match a NUL, but digits
// taken from a C string contain none.
bool ValidDigits(std::string_view digits, DWORD mode) {
  return std::all_of(digits.begin(), digits.end(), [mode](char ch) {
    if (std::isdigit(static_cast<unsigned char>(ch)) || ch == ',') return true;
    if (mode == LINEDIGITMODE_PULSE) return false;
    return std::strchr("ABCDabcd*#!", ch) != nullptr;
  });
}

// Comparing the sizes first keeps std::equal from reading past the end of `b`. The casts matter
// because tolower is undefined for negative char values.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

LONG lineMakeCall(HLINE hLine, HCALL* lphCall, const char* lpszDestAddress, DWORD,
                  const LINECALLPARAMS* lpCallParams) {
  if (auto r = telephony::TapiFault("lineMakeCall")) return *r;
  std::lock_guard lock(TelephonyMutex());
  auto& service = TheService();
  auto open = service.Line(hLine);
  if (!open) return LINEERR_INVALLINEHANDLE;
  if (!lphCall) return LINEERR_INVALPOINTER;
  // The structure states its own size, so that is checked before any other field is read.
  if (lpCallParams && lpCallParams->dwTotalSize < sizeof(LINECALLPARAMS)) return LINEERR_STRUCTURETOOSMALL;
  // A bearer mode of zero counts as not given and passes, as do missing parameters; a zero media
  // mode likewise falls back to interactive voice below.
  if (lpCallParams && lpCallParams->dwBearerMode && lpCallParams->dwBearerMode != LINEBEARERMODE_VOICE)
    return LINEERR_INVALBEARERMODE;
  const DWORD media = lpCallParams && lpCallParams->dwMediaMode ? lpCallParams->dwMediaMode
                                                                 : LINEMEDIAMODE_INTERACTIVEVOICE;
  const std::string address = lpszDestAddress ? lpszDestAddress : "";

  PendingRequest pending;
  // The reply goes to the line that placed the call. `callOut` is kept with the request, so the
  // application's handle variable must stay valid until that reply.
  pending.device = hLine;
  pending.callOut = lphCall;
  const telephony::RequestId request = service.NewRequest(pending);
  telephony::ProviderCallId call = 0;
  // The provider supplies the call id that the record and handle below are built on. When it
  // refuses, neither exists yet and only the request has to be undone.
  if (LONG r = service.provider().MakeCall(request, open->device, address, call)) {
    service.CancelRequest(request);
    return r;
  }
  telephony::CallRecord& rec = service.NewCallRecord(call);
  rec.line = open->device;
  rec.origin = LINECALLORIGIN_OUTBOUND;
  rec.reason = LINECALLREASON_DIRECT;
  rec.mediaMode = media;
  rec.called = address;
  // The handle is the application's from now on, but it learns it only
  // with the reply.
  service.FindRequest(request)->newCall = service.AddCallHandle(hLine, call, LINECALLPRIVILEGE_OWNER);
  return static_cast<LONG>(request);
}

LONG lineAccept(HCALL hCall, const char* lpsUserUserInfo, DWORD dwSize) {
  if (auto r = telephony::TapiFault("lineAccept")) return *r;
  std::lock_guard lock(TelephonyMutex());
  telephony::Service::CallView view;
  if (LONG r = CheckOwnedCall(hCall, LINECALLSTATE_OFFERING, view)) return r;
  // User-user information is refused only when there is both a pointer and a nonzero size; either
  // one alone is ignored.
  if (lpsUserUserInfo && dwSize > 0) return LINEERR_USERUSERINFOTOOBIG;
  return StartCallRequest(view, [&](telephony::RequestId req) { return TheService().provider().Accept(req, view.handle->call); });
}

LONG lineAnswer(HCALL hCall, const char* lpsUserUserInfo, DWORD dwSize) {
  if (auto r = telephony::TapiFault("lineAnswer")) return *r;
  std::lock_guard lock(TelephonyMutex());
  telephony::Service::CallView view;
  // Accepting first is optional: a call can be answered straight from OFFERING or after lineAccept
  // has moved it on.
  if (LONG r = CheckOwnedCall(hCall, LINECALLSTATE_OFFERING | LINECALLSTATE_ACCEPTED, view)) return r;
  if (lpsUserUserInfo && dwSize > 0) return LINEERR_USERUSERINFOTOOBIG;
  return StartCallRequest(view, [&](telephony::RequestId req) { return TheService().provider().Answer(req, view.handle->call); });
}

LONG lineDrop(HCALL hCall, const char* lpsUserUserInfo, DWORD dwSize) {
  if (auto r = telephony::TapiFault("lineDrop")) return *r;
  std::lock_guard lock(TelephonyMutex());
  telephony::Service::CallView view;
  // OFFERING is added so that an incoming call can be turned away without being answered; an idle
  // call has nothing left to drop.
  if (LONG r = CheckOwnedCall(hCall, kActiveStates | LINECALLSTATE_OFFERING, view)) return r;
  if (lpsUserUserInfo && dwSize > 0) return LINEERR_USERUSERINFOTOOBIG;
  return StartCallRequest(view, [&](telephony::RequestId req) { return TheService().provider().Drop(req, view.handle->call); });
}

LONG lineHold(HCALL hCall) {
  if (auto r = telephony::TapiFault("lineHold")) return *r;
  std::lock_guard lock(TelephonyMutex());
  telephony::Service::CallView view;
  // The record's state is not touched here; this only starts the request, and the same holds for
  // lineUnhold from ONHOLD.
  if (LONG r = CheckOwnedCall(hCall, LINECALLSTATE_CONNECTED, view)) return r;
  return StartCallRequest(view, [&](telephony::RequestId req) { return TheService().provider().Hold(req, view.handle->call); });
}

LONG lineUnhold(HCALL hCall) {
  if (auto r = telephony::TapiFault("lineUnhold")) return *r;
  std::lock_guard lock(TelephonyMutex());
  telephony::Service::CallView view;
  if (LONG r = CheckOwnedCall(hCall, LINECALLSTATE_ONHOLD, view)) return r;
  return StartCallRequest(view, [&](telephony::RequestId req) { return TheService().provider().Unhold(req, view.handle->call); });
}

LONG lineDeallocateCall(HCALL hCall) {
  if (auto r = telephony::TapiFault("lineDeallocateCall")) return *r;
  std::lock_guard lock(TelephonyMutex());
  auto& service = TheService();
  auto view = service.FindCall(hCall);
  if (!view.handle) return LINEERR_INVALCALLHANDLE;
  // Monitor handles skip this check and can go at any time, as can owner handles once the call is
  // idle.
  if ((view.handle->privilege & LINECALLPRIVILEGE_OWNER) && view.record->state != LINECALLSTATE_IDLE) {
    // The last owner of a call that is still going must drop it first.
    int owners = 0;
    for (auto& h : service.HandlesOf(view.handle->call))
      if (h->privilege & LINECALLPRIVILEGE_OWNER) ++owners;
    // The count includes the handle being released, so 1 means it is the last owner. With two
    // owners the first may leave, and the second is then refused until the call is idle.
    if (owners == 1) return LINEERR_INVALCALLSTATE;
  }
  service.RemoveCallHandle(hCall);
  return 0;
}

LONG lineGenerateDigits(HCALL hCall, DWORD dwDigitMode, const char* lpszDigits, DWORD dwDuration) {
  if (auto r = telephony::TapiFault("lineGenerateDigits")) return *r;
  std::lock_guard lock(TelephonyMutex());
  auto& service = TheService();
  telephony::Service::CallView view;
  if (LONG r = CheckOwnedCall(hCall, kActiveStates & ~LINECALLSTATE_DISCONNECTED, view)) return r;
  const DWORD supported = service.provider().DescribeLine(view.record->line).generateDigitModes;
  // The mode must be exactly one of the two: a value with both bits set equals neither and is
  // refused, even on a line that supports both.
  if ((dwDigitMode != LINEDIGITMODE_PULSE && dwDigitMode != LINEDIGITMODE_DTMF) || !(dwDigitMode & supported))
    return LINEERR_INVALDIGITMODE;
  // A null pointer and an empty string differ: null is a valid request that ends a running
  // generation and starts none, while an empty string is refused.
  const std::string_view digits = lpszDigits ? std::string_view(lpszDigits) : std::string_view();
  if (lpszDigits && (digits.empty() || !ValidDigits(digits, dwDigitMode))) return LINEERR_INVALDIGITS;
  // A generation still running on the call ends as cancelled.
  for (auto& h : service.HandlesOf(view.handle->call)) {
    // Every handle of the call is looked at, not just the caller's, because another application
    // may have started the generation. Each is told on its own line with its own handle.
    if (!h->generating) continue;
    h->generating = false;
    service.PostLineMessage(h->line, h->self, LINE_GENERATE, LINEGENERATETERM_CANCEL, TickCountMs(), 0);
  }
  if (LONG r = service.provider().GenerateDigits(view.handle->call, dwDigitMode, digits, dwDuration)) return r;
  // Stays false after a null request, so the next generation does not report a cancel for
  // something that was not running.
  view.handle->generating = lpszDigits != nullptr;
  return 0;
}

LONG lineMonitorDigits(HCALL hCall, DWORD dwDigitModes) {
  if (auto r = telephony::TapiFault("lineMonitorDigits")) return *r;
  std::lock_guard lock(TelephonyMutex());
  auto& service = TheService();
  auto view = service.FindCall(hCall);
  if (!view.handle) return LINEERR_INVALCALLHANDLE;
  const DWORD supported = service.provider().DescribeLine(view.record->line).monitorDigitModes;
  // Any mode beyond the supported ones refuses the whole request. Zero passes and turns monitoring
  // off for this handle; other handles of the call keep their own modes.
  if (dwDigitModes & ~supported) return LINEERR_INVALDIGITMODE;
  if (view.record->state == LINECALLSTATE_IDLE) return LINEERR_INVALCALLSTATE;
  view.handle->monitorDigitModes = dwDigitModes;
  return 0;
}

LONG lineSetTerminal(HLINE hLine, DWORD dwAddressID, HCALL hCall, DWORD dwSelect, DWORD dwTerminalModes,
                     DWORD dwTerminalID, DWORD bEnable) {
  if (auto r = telephony::TapiFault("lineSetTerminal")) return *r;
  std::lock_guard lock(TelephonyMutex());
  auto& service = TheService();
  HLINE replyTo = 0;
  DWORD device = 0;
  // Depending on `dwSelect`, this settles both the device to act on and the line that gets the
  // reply.
  if (LONG r = service.SelectLineDevice(hLine, dwAddressID, hCall, dwSelect, device, replyTo)) return r;
  // At least one mode is needed, and only the low eight bits may be set: 0x81 passes, 0x100 does
  // not.
  if (dwTerminalModes == 0 || (dwTerminalModes & ~0xFFu)) return LINEERR_INVALTERMINALMODE;
  // Ids count from zero, so a line that describes no terminals refuses every id.
  if (dwTerminalID >= service.provider().DescribeLine(device).numTerminals) return LINEERR_INVALTERMINALID;
  PendingRequest pending;
  pending.device = replyTo;
  const telephony::RequestId request = service.NewRequest(pending);
  if (LONG r = service.provider().SetTerminal(request, device, dwTerminalModes, dwTerminalID, bEnable != 0)) {
    service.CancelRequest(request);
    return r;
  }
  return static_cast<LONG>(request);
}

LONG lineSetCallPrivilege(HCALL hCall, DWORD dwCallPrivilege) {
  if (auto r = telephony::TapiFault("lineSetCallPrivilege")) return *r;
  std::lock_guard lock(TelephonyMutex());
  // Ownership is not required, since this is how a monitor handle becomes an owner.
  auto view = TheService().FindCall(hCall);
  if (!view.handle) return LINEERR_INVALCALLHANDLE;
  if (dwCallPrivilege != LINECALLPRIVILEGE_MONITOR && dwCallPrivilege != LINECALLPRIVILEGE_OWNER)
    return LINEERR_INVALCALLPRIVILEGE;
  view.handle->privilege = dwCallPrivilege;
  return 0;
}

LONG lineHandoff(HCALL hCall, const char* lpszFileName, DWORD dwMediaMode) {
  if (auto r = telephony::TapiFault("lineHandoff")) return *r;
  std::lock_guard lock(TelephonyMutex());
  auto& service = TheService();
  telephony::Service::CallView view;
  if (LONG r = CheckOwnedCall(hCall, kAnyState, view)) return r;
  auto own = service.Line(view.handle->line);
  if (!own) return LINEERR_INVALCALLHANDLE;
  const bool byName = lpszFileName && lpszFileName[0] != '\0';
  // Without a name, exactly one known media mode must be given. `m & (m - 1)` clears the lowest
  // set bit: 4 & 3 is 0 and passes, 6 & 5 is 4 and is refused.
  if (!byName && (dwMediaMode == 0 || (dwMediaMode & (dwMediaMode - 1)) || (dwMediaMode & ~LINEMEDIAMODE_ALL)))
    return LINEERR_INVALMEDIAMODE;

  // Candidates: the other openers of the same line device, in order of
  // opening, that the call is meant for.
  auto open = service.OpenersOf(own->device);
  bool self = false;
  std::shared_ptr<telephony::OpenLine> target;
  // The first matching opener of another application wins. The caller's own matches are only
  // noted, so they affect nothing but the error code when no other target turns up.
  for (auto& l : open) {
    if (!(l->privileges & LINECALLPRIVILEGE_OWNER)) continue;
    bool wanted;
    if (byName) {
      auto session = service.LineApp(l->app);
      wanted = session && SameName(session->appName, lpszFileName);
    } else {
      wanted = (l->mediaModes & dwMediaMode) != 0;
    }
    if (!wanted) continue;
    // Applications are compared, not line handles, so a second opening of the line by the caller
    // still counts as itself.
    if (l->app == own->app) {
      self = true;
    } else if (!target) {
      target = l;
    }
  }
  if (!target) return self ? LINEERR_TARGETSELF : LINEERR_TARGETNOTFOUND;
  // The target gets its own owner handle, announced with the call's state.
  for (auto& h : service.HandlesOf(view.handle->call)) {
    // A target that already has a handle on the call keeps it and is raised to owner, so it never
    // ends up with two.
    if (h->line == target->self) {
      h->privilege = LINECALLPRIVILEGE_OWNER;
      return 0;
    }
  }
  // The caller's handle stays an owner too, which makes at least two and lets the caller
  // deallocate its own while the call goes on.
  HCALL handed = service.AddCallHandle(target->self, view.handle->call, LINECALLPRIVILEGE_OWNER);
  // A handoff by name says nothing about media, so the call keeps the mode it had.
  if (!byName) view.record->mediaMode = dwMediaMode;
  service.PostLineMessage(target->self, handed, LINE_CALLSTATE, view.record->state, view.record->stateMode,
                          LINECALLPRIVILEGE_OWNER);
  return 0;
}

}  // namespace corvane::platform

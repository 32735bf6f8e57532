// Line sessions and open lines: lineInitialize, lineShutdown,
// lineNegotiateAPIVersion, lineOpen, lineClose, lineSetStatusMessages.
#include <mutex>

#include "corvane/platform/tapi.h"
#include "platform/telephony/service.h"

namespace corvane::platform {

using telephony::TelephonyMutex;
using telephony::TheService;

LONG lineInitialize(HLINEAPP* lphLineApp, HINSTANCE, LINECALLBACK lpfnCallback, const char* lpszAppName,
                    DWORD* lpdwNumDevs) {
  if (auto r = telephony::TapiFault("lineInitialize")) return *r;
  // A session needs a callback, so a null one is refused like a null output pointer. These checks
  // touch no shared state and can run before the lock is taken.
  if (!lphLineApp || !lpdwNumDevs || !lpfnCallback) return LINEERR_INVALPOINTER;
  std::lock_guard lock(TelephonyMutex());
  auto& service = TheService();
  HLINEAPP app = service.StartLineSession(lpfnCallback, lpszAppName);
  // The outputs are written once the session exists, so a failed call leaves both of the caller's
  // variables as they were.
  if (!app) return LINEERR_NOMEM;
  *lphLineApp = app;
  *lpdwNumDevs = service.provider().LineCount();
  return 0;
}

// Closing a line drops its calls; on a line whose calls end with a message
// to the far end (SIP's BYE) the close waits, running the caller's loop, for
// the far end's answer (bounded, see AwaitHangups), so a host that leaves
// its loop right after has still hung up.
LONG lineShutdown(HLINEAPP hLineApp) {
  if (auto r = telephony::TapiFault("lineShutdown")) return *r;
  {
    // This inner scope releases the lock before AwaitHangups. The wait depends on the provider's
    // reports, and a provider thread takes the same mutex to make them, so holding it across the
    // wait would keep the answer out.
    std::lock_guard lock(TelephonyMutex());
    auto& service = TheService();
    if (!service.LineApp(hLineApp)) return LINEERR_INVALAPPHANDLE;
    service.EndLineSession(hLineApp);
  }
  telephony::AwaitHangups();
  return 0;
}

LONG lineNegotiateAPIVersion(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPILowVersion, DWORD dwAPIHighVersion,
                             DWORD* lpdwAPIVersion, LINEEXTENSIONID* lpExtensionID) {
  if (auto r = telephony::TapiFault("lineNegotiateAPIVersion")) return *r;
  std::lock_guard lock(TelephonyMutex());
  auto& service = TheService();
  if (!service.LineApp(hLineApp)) return LINEERR_INVALAPPHANDLE;
  if (dwDeviceID >= service.provider().LineCount()) return LINEERR_BADDEVICEID;
  if (!lpdwAPIVersion || !lpExtensionID) return LINEERR_INVALPOINTER;
  // AgreeVersion gives 0 when the range from low to high holds no version the service accepts. The
  // outputs are then left unwritten.
  DWORD agreed = telephony::AgreeVersion(dwAPILowVersion, dwAPIHighVersion);
  if (!agreed) return LINEERR_INCOMPATIBLEAPIVERSION;
  *lpdwAPIVersion = agreed;
  *lpExtensionID = LINEEXTENSIONID{};  // no provider here has extensions
  return 0;
}

LONG lineOpen(HLINEAPP hLineApp, DWORD dwDeviceID, HLINE* lphLine, DWORD dwAPIVersion, DWORD dwExtVersion,
              CallbackInstance dwCallbackInstance, DWORD dwPrivileges, DWORD dwMediaModes,
              const LINECALLPARAMS* lpCallParams) {
  if (auto r = telephony::TapiFault("lineOpen")) return *r;
  std::lock_guard lock(TelephonyMutex());
  auto& service = TheService();
  if (!service.LineApp(hLineApp)) return LINEERR_INVALAPPHANDLE;
  if (dwDeviceID >= service.provider().LineCount()) return LINEERR_BADDEVICEID;
  if (!lphLine) return LINEERR_INVALPOINTER;
  if (!telephony::SupportedVersion(dwAPIVersion)) return LINEERR_INCOMPATIBLEAPIVERSION;
  if (dwExtVersion != 0) return LINEERR_INCOMPATIBLEEXTVERSION;
  const DWORD monitorOwner = LINECALLPRIVILEGE_MONITOR | LINECALLPRIVILEGE_OWNER;
  // LINECALLPRIVILEGE_NONE is valid on its own. Otherwise there must be at least one bit, and none
  // outside monitor and owner, so 0 is refused, and so is NONE combined with OWNER.
  if (dwPrivileges != LINECALLPRIVILEGE_NONE && (dwPrivileges == 0 || (dwPrivileges & ~monitorOwner)))
    return LINEERR_INVALPRIVSELECT;
  if (dwPrivileges & LINECALLPRIVILEGE_OWNER) {
    // LINEMEDIAMODE_UNKNOWN is added to the device's own modes, so an owner may ask for it on any
    // line. An owner naming no mode, or one outside this set, is refused.
    const DWORD supported = service.provider().DescribeLine(dwDeviceID).mediaModes | LINEMEDIAMODE_UNKNOWN;
    if (dwMediaModes == 0 || (dwMediaModes & ~supported)) return LINEERR_INVALMEDIAMODE;
  }
  // A null record and one with dwTotalSize 0 both pass. Just a nonzero size smaller than the
  // structure is an error.
  if (lpCallParams && lpCallParams->dwTotalSize != 0 && lpCallParams->dwTotalSize < sizeof(LINECALLPARAMS))
    return LINEERR_STRUCTURETOOSMALL;
  auto open = std::make_shared<telephony::OpenLine>();
  open->app = hLineApp;
  open->device = dwDeviceID;
  open->apiVersion = dwAPIVersion;
  open->instance = dwCallbackInstance;
  open->privileges = dwPrivileges;
  // Media modes count for owners alone. A monitor's value is not validated above, so it is dropped
  // here instead of being stored.
  open->mediaModes = (dwPrivileges & LINECALLPRIVILEGE_OWNER) ? dwMediaModes : 0;
  HLINE line = service.AddLine(open);
  if (!line) return LINEERR_NOMEM;
  *lphLine = line;
  return 0;
}

LONG lineClose(HLINE hLine) {
  if (auto r = telephony::TapiFault("lineClose")) return *r;
  {
    std::lock_guard lock(TelephonyMutex());
    auto& service = TheService();
    if (!service.Line(hLine)) return LINEERR_INVALLINEHANDLE;
    // Closing happens under the lock and the waiting after it, in the same order and for the same
    // reason as in lineShutdown.
    service.CloseLine(hLine);
  }
  telephony::AwaitHangups();
  return 0;
}

LONG lineSetStatusMessages(HLINE hLine, DWORD dwLineStates, DWORD dwAddressStates) {
  if (auto r = telephony::TapiFault("lineSetStatusMessages")) return *r;
  std::lock_guard lock(TelephonyMutex());
  auto& service = TheService();
  auto open = service.Line(hLine);
  if (!open) return LINEERR_INVALLINEHANDLE;
  const auto line = service.provider().DescribeLine(open->device);
  // Both masks are checked before either is stored, so a refused call keeps the earlier settings.
  // With supported bits 0110, a request for 1010 leaves 1000 and fails.
  if (dwLineStates & ~line.lineStates) return LINEERR_INVALLINESTATE;
  if (dwAddressStates & ~LINEADDRESSSTATE_ALL) return LINEERR_INVALADDRESSSTATE;
  // The new masks replace the old ones rather than adding to them, so passing 0 for both clears
  // the selection.
  open->lineStates = dwLineStates;
  open->addressStates = dwAddressStates;
  return 0;
}

}  // namespace corvane::platform

// The dialing location and the service's dialogs: tapiGetLocationInfo,
// lineTranslateDialog, lineConfigDialog.
#include <cstring>
#include <mutex>

#include "corvane/platform/tapi.h"
#include "platform/telephony/service.h"

namespace corvane::platform {

using telephony::TelephonyMutex;
using telephony::TheService;

namespace {
// Copies at most 7 characters and the terminating zero into an 8-byte
// buffer.
void CopyCode(char* out, const std::string& code) {
  // Longer codes are cut: "123456789" becomes "1234567" and the zero, "49" is copied whole, and an
  // empty code leaves just the zero. The caller's buffer must have room for 8 bytes.
  const std::size_t n = std::min<std::size_t>(code.size(), 7);
  std::memcpy(out, code.data(), n);
  out[n] = '\0';
}
}  // namespace

LONG tapiGetLocationInfo(char* lpszCountryCode, char* lpszCityCode) {
  if (auto r = telephony::TapiFault("tapiGetLocationInfo")) return *r;
  if (!lpszCountryCode || !lpszCityCode) return TAPIERR_INVALPOINTER;
  std::lock_guard lock(TelephonyMutex());
  // The provider fills these locals first, so if it fails the caller's two buffers stay untouched.
  std::string country, city;
  if (LONG r = TheService().provider().LocationInfo(country, city)) return r;
  CopyCode(lpszCountryCode, country);
  CopyCode(lpszCityCode, city);
  return 0;
}

LONG lineTranslateDialog(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPIVersion, WindowHandle,
                         const char* lpszAddressIn) {
  if (auto r = telephony::TapiFault("lineTranslateDialog")) return *r;
  std::lock_guard lock(TelephonyMutex());
  auto& service = TheService();
  // Without a session the dialog still opens, for the service's first line.
  if (hLineApp != 0 && !service.LineApp(hLineApp)) return LINEERR_INVALAPPHANDLE;
  // Checked with or without a session. When the provider has no lines, even device 0 is refused.
  if (dwDeviceID >= service.provider().LineCount()) return LINEERR_BADDEVICEID;
  if (!telephony::SupportedVersion(dwAPIVersion)) return LINEERR_INCOMPATIBLEAPIVERSION;
  // A null address becomes an empty string, because a string_view must not be built from a null
  // pointer.
  return service.provider().TranslateDialog(dwDeviceID, lpszAddressIn ? lpszAddressIn : "");
}

LONG lineConfigDialog(DWORD dwDeviceID, WindowHandle, const char* lpszDeviceClass) {
  if (auto r = telephony::TapiFault("lineConfigDialog")) return *r;
  std::lock_guard lock(TelephonyMutex());
  auto& service = TheService();
  if (dwDeviceID >= service.provider().LineCount()) return LINEERR_BADDEVICEID;
  // The function takes no session handle, so the device id is the one argument refused here; the
  // class is left to the provider to judge.
  return service.provider().ConfigDialog(dwDeviceID, lpszDeviceClass ? lpszDeviceClass : "");
}

}  // namespace corvane::platform

// Phone sessions and devices: phoneInitialize, phoneShutdown,
// phoneNegotiateAPIVersion, phoneOpen, phoneClose, phoneGetDevCaps,
// phoneSetStatusMessages, phoneSetHookSwitch, phoneGetHookSwitch.
#include <mutex>

#include "corvane/platform/tapi.h"
#include "platform/telephony/record_writer.h"
#include "platform/telephony/service.h"

namespace corvane::platform {

using telephony::TelephonyMutex;
using telephony::TheService;

LONG phoneInitialize(HPHONEAPP* lphPhoneApp, HINSTANCE, PHONECALLBACK lpfnCallback, const char* lpszAppName,
                     DWORD* lpdwNumDevs) {
  if (auto r = telephony::TapiFault("phoneInitialize")) return *r;
  // As with a line session, the callback is required along with both output pointers, and this is
  // settled before the lock is taken.
  if (!lphPhoneApp || !lpdwNumDevs || !lpfnCallback) return PHONEERR_INVALPOINTER;
  std::lock_guard lock(TelephonyMutex());
  auto& service = TheService();
  HPHONEAPP app = service.StartPhoneSession(lpfnCallback, lpszAppName);
  // A zero handle means no session was made. Returning here keeps both outputs unwritten, so the
  // caller never sees a device count without a session to use it with.
  if (!app) return PHONEERR_NOMEM;
  *lphPhoneApp = app;
  *lpdwNumDevs = service.provider().PhoneCount();
  return 0;
}

LONG phoneShutdown(HPHONEAPP hPhoneApp) {
  if (auto r = telephony::TapiFault("phoneShutdown")) return *r;
  std::lock_guard lock(TelephonyMutex());
  auto& service = TheService();
  if (!service.PhoneApp(hPhoneApp)) return PHONEERR_INVALAPPHANDLE;
  // Unlike lineShutdown there is no hang-up to wait for, so the lock can be held until the
  // function returns.
  service.EndPhoneSession(hPhoneApp);
  return 0;
}

LONG phoneNegotiateAPIVersion(HPHONEAPP hPhoneApp, DWORD dwDeviceID, DWORD dwAPILowVersion,
                              DWORD dwAPIHighVersion, DWORD* lpdwAPIVersion, PHONEEXTENSIONID* lpExtensionID) {
  if (auto r = telephony::TapiFault("phoneNegotiateAPIVersion")) return *r;
  std::lock_guard lock(TelephonyMutex());
  auto& service = TheService();
  if (!service.PhoneApp(hPhoneApp)) return PHONEERR_INVALAPPHANDLE;
  if (dwDeviceID >= service.provider().PhoneCount()) return PHONEERR_BADDEVICEID;
  if (!lpdwAPIVersion || !lpExtensionID) return PHONEERR_INVALPOINTER;
  // Line and phone sessions share this negotiation, and 0 again means no common version. Just the
  // error code differs from the line side.
  DWORD agreed = telephony::AgreeVersion(dwAPILowVersion, dwAPIHighVersion);
  if (!agreed) return PHONEERR_INCOMPATIBLEAPIVERSION;
  *lpdwAPIVersion = agreed;
  *lpExtensionID = PHONEEXTENSIONID{};
  return 0;
}

LONG phoneOpen(HPHONEAPP hPhoneApp, DWORD dwDeviceID, HPHONE* lphPhone, DWORD dwAPIVersion, DWORD dwExtVersion,
               CallbackInstance dwCallbackInstance, DWORD dwPrivilege) {
  if (auto r = telephony::TapiFault("phoneOpen")) return *r;
  std::lock_guard lock(TelephonyMutex());
  auto& service = TheService();
  if (!service.PhoneApp(hPhoneApp)) return PHONEERR_INVALAPPHANDLE;
  if (dwDeviceID >= service.provider().PhoneCount()) return PHONEERR_BADDEVICEID;
  if (!lphPhone) return PHONEERR_INVALPOINTER;
  if (!telephony::SupportedVersion(dwAPIVersion)) return PHONEERR_INCOMPATIBLEAPIVERSION;
  if (dwExtVersion != 0) return PHONEERR_INCOMPATIBLEEXTVERSION;
  // The privilege must equal one of the two values. Unlike lineOpen, which accepts monitor and
  // owner together, a combination of both is refused here.
  if (dwPrivilege != PHONEPRIVILEGE_MONITOR && dwPrivilege != PHONEPRIVILEGE_OWNER) return PHONEERR_INVALPRIVILEGE;
  if (dwPrivilege == PHONEPRIVILEGE_OWNER) {
    // A phone device has at most one owner, and a second owner is refused even when it comes from
    // the same session. Monitors are not limited by this check. The lock stays held from here
    // through AddPhone, so two threads cannot both find the device free.
    for (auto& p : service.AllPhones())
      if (p->device == dwDeviceID && p->privilege == PHONEPRIVILEGE_OWNER) return PHONEERR_INUSE;
  }
  auto open = std::make_shared<telephony::OpenPhone>();
  open->app = hPhoneApp;
  open->device = dwDeviceID;
  open->instance = dwCallbackInstance;
  open->privilege = dwPrivilege;
  HPHONE phone = service.AddPhone(open);
  if (!phone) return PHONEERR_NOMEM;
  // The handle exists just after AddPhone has returned it, so the object learns its own handle
  // last. This still happens under the lock, before other code that takes it can look the phone
  // up.
  open->self = phone;
  *lphPhone = phone;
  return 0;
}

LONG phoneClose(HPHONE hPhone) {
  if (auto r = telephony::TapiFault("phoneClose")) return *r;
  std::lock_guard lock(TelephonyMutex());
  auto& service = TheService();
  // A handle that is already closed or was never given out ends here, so ClosePhone gets just
  // handles the service knows.
  if (!service.Phone(hPhone)) return PHONEERR_INVALPHONEHANDLE;
  service.ClosePhone(hPhone);
  return 0;
}

LONG phoneGetDevCaps(HPHONEAPP hPhoneApp, DWORD dwDeviceID, DWORD dwAPIVersion, DWORD dwExtVersion,
                     PHONECAPS* lpPhoneCaps) {
  if (auto r = telephony::TapiFault("phoneGetDevCaps")) return *r;
  std::lock_guard lock(TelephonyMutex());
  auto& service = TheService();
  // The same order of checks as CheckDeviceQuery, repeated because the handle type, the device
  // count and the error codes are those of phones.
  if (!service.PhoneApp(hPhoneApp)) return PHONEERR_INVALAPPHANDLE;
  if (dwDeviceID >= service.provider().PhoneCount()) return PHONEERR_BADDEVICEID;
  if (!telephony::SupportedVersion(dwAPIVersion)) return PHONEERR_INCOMPATIBLEAPIVERSION;
  if (dwExtVersion != 0) return PHONEERR_INCOMPATIBLEEXTVERSION;
  if (!lpPhoneCaps) return PHONEERR_INVALPOINTER;
  // The fixed part must fit in the size the application declared, since its fields are assigned
  // directly below.
  if (lpPhoneCaps->dwTotalSize < sizeof(PHONECAPS)) return PHONEERR_STRUCTURETOOSMALL;
  const auto d = service.provider().DescribePhone(dwDeviceID);
  PHONECAPS& c = *lpPhoneCaps;
  telephony::RecordWriter w(&c, sizeof(PHONECAPS));
  w.PutText(c.dwProviderInfoSize, c.dwProviderInfoOffset, d.providerInfo);
  c.dwPermanentPhoneID = d.permanentId;
  w.PutText(c.dwPhoneNameSize, c.dwPhoneNameOffset, d.name);
  c.dwStringFormat = STRINGFORMAT_ASCII;
  c.dwPhoneStates = d.phoneStates;
  // phoneSetHookSwitch checks requests against this device mask and the three mode masks that
  // follow, so an application can tell from them what will be accepted.
  c.dwHookSwitchDevs = d.hookSwitchDevs;
  c.dwHandsetHookSwitchModes = d.handsetHookSwitchModes;
  c.dwSpeakerHookSwitchModes = d.speakerHookSwitchModes;
  c.dwHeadsetHookSwitchModes = d.headsetHookSwitchModes;
  w.Finish();
  return 0;
}

LONG phoneSetStatusMessages(HPHONE hPhone, DWORD dwPhoneStates, DWORD dwButtonModes, DWORD dwButtonStates) {
  if (auto r = telephony::TapiFault("phoneSetStatusMessages")) return *r;
  std::lock_guard lock(TelephonyMutex());
  auto& service = TheService();
  auto open = service.Phone(hPhone);
  if (!open) return PHONEERR_INVALPHONEHANDLE;
  // A single state bit the phone does not list refuses the whole call. The stored mask changes at
  // the very end, so a refused call keeps the previous one.
  if (dwPhoneStates & ~service.provider().DescribePhone(open->device).phoneStates) return PHONEERR_INVALPHONESTATE;
  // Phones here have no buttons.
  if (dwButtonModes != 0) return PHONEERR_INVALBUTTONMODE;
  if (dwButtonStates != 0) return PHONEERR_INVALBUTTONSTATE;
  open->phoneStates = dwPhoneStates;
  return 0;
}

LONG phoneSetHookSwitch(HPHONE hPhone, DWORD dwHookSwitchDevs, DWORD dwHookSwitchMode) {
  if (auto r = telephony::TapiFault("phoneSetHookSwitch")) return *r;
  std::lock_guard lock(TelephonyMutex());
  auto& service = TheService();
  auto open = service.Phone(hPhone);
  if (!open) return PHONEERR_INVALPHONEHANDLE;
  // A monitor may read the hook switch through phoneGetHookSwitch but not change it.
  if (open->privilege != PHONEPRIVILEGE_OWNER) return PHONEERR_NOTOWNER;
  const auto d = service.provider().DescribePhone(open->device);
  // Several devices may be named at once, but at least one, and each must exist on this phone.
  // Asking for handset and speaker on a phone with just a handset is refused as a whole.
  if (dwHookSwitchDevs == 0 || (dwHookSwitchDevs & ~d.hookSwitchDevs)) return PHONEERR_INVALHOOKSWITCHDEV;
  // Subtracting 1 clears the lowest set bit and sets those below it, so the AND is 0 just for a
  // single bit: 4 & 3 is 0 and passes, while 6 & 5 is 4 and fails. One mode then applies to all
  // the named devices.
  const bool oneMode = dwHookSwitchMode != 0 && (dwHookSwitchMode & (dwHookSwitchMode - 1)) == 0;
  if (!oneMode) return PHONEERR_INVALHOOKSWITCHMODE;
  const std::pair<DWORD, DWORD> devModes[] = {{PHONEHOOKSWITCHDEV_HANDSET, d.handsetHookSwitchModes},
                                              {PHONEHOOKSWITCHDEV_SPEAKER, d.speakerHookSwitchModes},
                                              {PHONEHOOKSWITCHDEV_HEADSET, d.headsetHookSwitchModes}};
  // Each named device must support the mode; devices not named are skipped. If the handset allows
  // it but the speaker does not, a request for both fails and neither is passed to the provider.
  for (auto [dev, modes] : devModes)
    if ((dwHookSwitchDevs & dev) && !(modes & dwHookSwitchMode)) return PHONEERR_INVALHOOKSWITCHMODE;
  // The request is recorded before the provider is called, because the provider needs its id to
  // report RequestCompleted. It keeps the application's phone handle, while the provider is given
  // the device index.
  telephony::PendingRequest pending;
  pending.phone = true;
  pending.device = hPhone;
  const telephony::RequestId request = service.NewRequest(pending);
  // A non-zero return means the provider refused at once and no completion will follow, so the
  // recorded request is withdrawn.
  if (LONG r = service.provider().SetHookSwitch(request, open->device, dwHookSwitchDevs, dwHookSwitchMode)) {
    service.CancelRequest(request);
    return r;
  }
  // Returning the request id means the change was accepted, not that it is done. The result
  // arrives later through RequestCompleted under the same id.
  return static_cast<LONG>(request);
}

LONG phoneGetHookSwitch(HPHONE hPhone, DWORD* lpdwHookSwitchDevs) {
  if (auto r = telephony::TapiFault("phoneGetHookSwitch")) return *r;
  std::lock_guard lock(TelephonyMutex());
  auto& service = TheService();
  auto open = service.Phone(hPhone);
  if (!open) return PHONEERR_INVALPHONEHANDLE;
  // No privilege is checked, so monitors can ask too. The answer comes straight from the provider
  // as a mask of the devices off hook, not from a copy kept with the open phone.
  if (!lpdwHookSwitchDevs) return PHONEERR_INVALPOINTER;
  *lpdwHookSwitchDevs = service.provider().OffHookDevices(open->device);
  return 0;
}

}  // namespace corvane::platform

// cTapi: the phone device (PhoneIndex, PhoneInitialize, NumOfPhones,
// PhoneOpen, PhoneClose, IsPhoneOpen, PhoneShutdown, PhoneSetHookSwitch and
// its X form).
#include "corvane/ctapi.h"
#include "corvane/ctapi_subclass.h"
#include "telephony/ctapi_module.h"

namespace corvane {

namespace pf = platform;

void cTapi::PhoneIndex(std::int32_t value) {
  RequireOwnThread(__func__);
  g_PhoneIndex = value;
}
std::int32_t cTapi::PhoneIndex() const {
  RequireOwnThread(__func__);
  return g_PhoneIndex;
}

std::int32_t cTapi::NumOfPhones() {
  RequireOwnThread(__func__);
  return g_NumPhones;
}

pf::LONG cTapi::StartPhoneSession(pf::HPHONEAPP& app) {
  DWORD count = 0;
  const LONG r = pf::phoneInitialize(&app, ctapi_module::ModuleInstance(), mdlTapiSubClass::PhoneCallbackProc,
                                     ctapi_module::kAppName, &count);
  if (r == 0) g_NumPhones = static_cast<std::int32_t>(count);
  return r;
}

ResultCode cTapi::PhoneInitialize() {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  pf::HPHONEAPP app = 0;
  if (LONG r = StartPhoneSession(app)) return r;
  pf::phoneShutdown(app);
  return 0;
}

ResultCode cTapi::PhoneOpen() {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  // The steps run on handles of their own. They replace the control's
  // handles when they all succeed, or, as far as they got, when the control
  // holds no live session; a failed open never takes the place of a session
  // that is still live (that one could then never be ended), and its own
  // session is ended instead.
  pf::HPHONEAPP app = 0;
  pf::HPHONE phone = 0;
  const LONG r = PhoneOpenSteps(app, phone);
  if (r == 0 || !HoldsLiveSession(phoneSessions_, g_hPhoneApp)) {
    if (app != 0) g_hPhoneApp = app;
    if (phone != 0) g_hPhone = phone;
    if (r == 0) g_PhoneOpen = CtlTrue;
  } else if (app != 0) {
    pf::phoneShutdown(app);
    ForgetPhoneSession(app);
  }
  return r;
}

pf::LONG cTapi::PhoneOpenSteps(pf::HPHONEAPP& app, pf::HPHONE& phone) {
  pf::HPHONEAPP started = 0;
  LONG r = StartPhoneSession(started);
  if (r != 0) return r;
  app = started;
  phoneSessions_.push_back(app);

  DWORD version = 0;
  pf::PHONEEXTENSIONID extension{};
  r = pf::phoneNegotiateAPIVersion(app, static_cast<DWORD>(g_PhoneIndex), ctapi_module::kApiVersion,
                                   ctapi_module::kApiVersion, &version, &extension);
  if (r != 0) return r;

  pf::HPHONE opened = 0;
  r = pf::phoneOpen(app, static_cast<DWORD>(g_PhoneIndex), &opened, version, 0, instance_, pf::PHONEPRIVILEGE_OWNER);
  if (r != 0) return r;
  phone = opened;

  pf::PHONECAPS caps{};
  caps.dwTotalSize = sizeof(pf::PHONECAPS);
  r = pf::phoneGetDevCaps(app, static_cast<DWORD>(g_PhoneIndex), version, 0, &caps);
  if (r != 0) return r;

  return pf::phoneSetStatusMessages(phone, caps.dwPhoneStates, 0, 0);
}

ResultCode cTapi::PhoneClose() {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  return pf::phoneClose(g_hPhone);
}

CtlBool cTapi::IsPhoneOpen() const {
  RequireOwnThread(__func__);
  return g_PhoneOpen == CtlTrue ? CtlTrue : CtlFalse;
}

ResultCode cTapi::PhoneShutdown() {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  const LONG r = pf::phoneShutdown(g_hPhoneApp);
  if (r == 0) {
    ForgetPhoneSession(g_hPhoneApp);
    g_PhoneOpen = CtlFalse;
  }
  return r;
}

ResultCode cTapi::PhoneSetHookSwitchX(std::int32_t dwHookSwitchDevs, std::int32_t dwHookSwitchMode) {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  return PhoneSetHookSwitch(static_cast<PHONEHOOKSWITCHDEV>(dwHookSwitchDevs),
                            static_cast<PHONEHOOKSWITCHMODE>(dwHookSwitchMode));
}

ResultCode cTapi::PhoneSetHookSwitch(PHONEHOOKSWITCHDEV, PHONEHOOKSWITCHMODE) {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  // Always the speaker, to microphone and speaker, whatever is asked.
  const LONG r = pf::phoneSetHookSwitch(g_hPhone, pf::PHONEHOOKSWITCHDEV_SPEAKER, pf::PHONEHOOKSWITCHMODE_MICSPEAKER);
  return r < 0 ? r : 0;
}

}  // namespace corvane

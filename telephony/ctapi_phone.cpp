// cTapi: the phone device (PhoneIndex, PhoneInitialize, NumOfPhones,
// PhoneOpen, PhoneClose, IsPhoneOpen, PhoneShutdown, PhoneSetHookSwitch and
// its X form).
#include "corvane/ctapi.h"
#include "corvane/ctapi_subclass.h"
#include "telephony/ctapi_module.h"

namespace corvane {

namespace pf = platform;

void cTapi::PhoneIndex(std::int32_t value) { g_PhoneIndex = value; }
std::int32_t cTapi::PhoneIndex() const { return g_PhoneIndex; }

std::int32_t cTapi::NumOfPhones() { return g_NumPhones; }

pf::LONG cTapi::StartPhoneSession(pf::HPHONEAPP& app) {
  DWORD count = 0;
  const LONG r = pf::phoneInitialize(&app, ctapi_module::ModuleInstance(), mdlTapiSubClass::PhoneCallbackProc,
                                     ctapi_module::kAppName, &count);
  if (r == 0) g_NumPhones = static_cast<std::int32_t>(count);
  return r;
}

ResultCode cTapi::PhoneInitialize() {
  pf::HPHONEAPP app = 0;
  if (LONG r = StartPhoneSession(app)) return r;
  pf::phoneShutdown(app);
  return 0;
}

ResultCode cTapi::PhoneOpen() {
  LONG r = StartPhoneSession(g_hPhoneApp);
  if (r != 0) return r;
  phoneSessions_.push_back(g_hPhoneApp);

  DWORD version = 0;
  pf::PHONEEXTENSIONID extension{};
  r = pf::phoneNegotiateAPIVersion(g_hPhoneApp, static_cast<DWORD>(g_PhoneIndex), ctapi_module::kApiVersion,
                                   ctapi_module::kApiVersion, &version, &extension);
  if (r != 0) return r;

  r = pf::phoneOpen(g_hPhoneApp, static_cast<DWORD>(g_PhoneIndex), &g_hPhone, version, 0, instance_,
                    pf::PHONEPRIVILEGE_OWNER);
  if (r != 0) return r;

  pf::PHONECAPS caps{};
  caps.dwTotalSize = sizeof(pf::PHONECAPS);
  r = pf::phoneGetDevCaps(g_hPhoneApp, static_cast<DWORD>(g_PhoneIndex), version, 0, &caps);
  if (r != 0) return r;

  r = pf::phoneSetStatusMessages(g_hPhone, caps.dwPhoneStates, 0, 0);
  if (r != 0) return r;

  g_PhoneOpen = CtlTrue;
  return 0;
}

ResultCode cTapi::PhoneClose() { return pf::phoneClose(g_hPhone); }

CtlBool cTapi::IsPhoneOpen() const { return g_PhoneOpen == CtlTrue ? CtlTrue : CtlFalse; }

ResultCode cTapi::PhoneShutdown() {
  const LONG r = pf::phoneShutdown(g_hPhoneApp);
  if (r == 0) {
    ForgetPhoneSession(g_hPhoneApp);
    g_PhoneOpen = CtlFalse;
  }
  return r;
}

ResultCode cTapi::PhoneSetHookSwitchX(std::int32_t dwHookSwitchDevs, std::int32_t dwHookSwitchMode) {
  return PhoneSetHookSwitch(static_cast<PHONEHOOKSWITCHDEV>(dwHookSwitchDevs),
                            static_cast<PHONEHOOKSWITCHMODE>(dwHookSwitchMode));
}

ResultCode cTapi::PhoneSetHookSwitch(PHONEHOOKSWITCHDEV, PHONEHOOKSWITCHMODE) {
  // Always the speaker, to microphone and speaker, whatever is asked.
  const LONG r = pf::phoneSetHookSwitch(g_hPhone, pf::PHONEHOOKSWITCHDEV_SPEAKER, pf::PHONEHOOKSWITCHMODE_MICSPEAKER);
  return r < 0 ? r : 0;
}

}  // namespace corvane

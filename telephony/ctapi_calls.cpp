// cTapi: call control (LineMakeCall, LineAccept, LineAnswer, LineDrop, lineHold,
// lineUnhold, LineGenerateDigits, LineMonitorDigits, LineSetTerminal and
// its X form, LineSetCallPrivilege and its X form, LineHandoff and its X
// form, LineIsConnected).
#include "corvane/ctapi.h"
#include "corvane/ctapi_declear.h"
#include "corvane/text.h"
#include "telephony/ctapi_module.h"

namespace corvane {

namespace pf = platform;

ResultCode cTapi::LineMakeCall(const std::u16string& Number) {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  pf::LINECALLPARAMS params{};
  // The service reads the record's size from the record itself, so it must be set before the call.
  params.dwTotalSize = sizeof(pf::LINECALLPARAMS);
  // The converted text needs a name of its own: c_str() points into it and must stay valid until
  // lineMakeCall returns.
  const std::string number = text::ToAnsi(Number);
  // g_hCall is a member: it outlives the request, and the service writes
  // the new call into it when it reports the request's completion.
  return pf::lineMakeCall(g_hLine, &g_hCall, number.c_str(), 0, &params);
}

ResultCode cTapi::LineAnswer() {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  // g_hCall is the call last offered (OnCallState stores it) or the one LineMakeCall asked for.
  // The null pointer and 0 mean that no user information is sent along.
  return pf::lineAnswer(g_hCall, nullptr, 0);
}

ResultCode cTapi::LineAccept() {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  return pf::lineAccept(g_hCall, nullptr, 0);
}

// Leaves g_hCall and g_Connected as they are; the flag follows later, when OnCallState handles the
// disconnected state.
ResultCode cTapi::LineDrop() {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  return pf::lineDrop(g_hCall, nullptr, 0);
}

ResultCode cTapi::lineHold() {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  return pf::lineHold(g_hCall);
}

ResultCode cTapi::lineUnhold() {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  return pf::lineUnhold(g_hCall);
}

ResultCode cTapi::LineGenerateDigits(const std::u16string& Digits) {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  const std::string digits = text::ToAnsi(Digits);
  // A duration of 0 asks for the service's default tone length. The end of the digits is reported
  // by LINE_GENERATE, which raises DoneGenerateDigits.
  return pf::lineGenerateDigits(g_hCall, pf::LINEDIGITMODE_DTMF, digits.c_str(), 0);
}

ResultCode cTapi::LineMonitorDigits(CtlBool Status) {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  // A Status other than CtlTrue gives mode 0, which turns the monitoring off.
  const DWORD mode = Status == CtlTrue ? pf::LINEDIGITMODE_DTMF : 0;
  const LONG r = pf::lineMonitorDigits(g_hCall, mode);
  // An error is passed on only if it has a text of its own; a code whose text is kUnknownTapiError
  // counts as success and gives 0.
  if (r != 0 && GetTapiStrError(r) != mdlTapiDeclear::kUnknownTapiError) return r;
  return 0;
}

ResultCode cTapi::LineSetTerminalX(std::int32_t dwSelect, std::int32_t dwTerminalModes) {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  return LineSetTerminal(static_cast<LINECALLSELECT>(dwSelect), static_cast<LINETERMMODE>(dwTerminalModes));
}

ResultCode cTapi::LineSetTerminal(LINECALLSELECT dwSelect, LINETERMMODE dwTerminalModes) {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  const DWORD select = ctapi_module::OrDefault(dwSelect, LINECALLSELECT_LINE);
  const DWORD modes = ctapi_module::OrDefault(dwTerminalModes, LINETERMMODE_MEDIABIDIRECT);
  // The last two arguments are fixed: terminal 2, and 1 to switch it on. The caller chooses only
  // the selection and the modes.
  return pf::lineSetTerminal(g_hLine, 0, g_hCall, select, modes, 2, 1);
}

ResultCode cTapi::LineSetCallPrivilegeX(std::int32_t CallPrivilege) {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  return LineSetCallPrivilege(static_cast<LINECALLPRIVILEGE>(CallPrivilege));
}

ResultCode cTapi::LineSetCallPrivilege(LINECALLPRIVILEGE CallPrivilege) {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  // An argument of 0 asks for owner privilege.
  const DWORD privilege = ctapi_module::OrDefault(CallPrivilege, LINECALLPRIVILEGE_OWNER);
  return pf::lineSetCallPrivilege(g_hCall, privilege);
}

ResultCode cTapi::LineHandoffX(const std::u16string& lpszFileName, std::int32_t dwMediaMode) {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  return LineHandoff(lpszFileName, static_cast<LINEMEDIAMODE>(dwMediaMode));
}

ResultCode cTapi::LineHandoff(const std::u16string& lpszFileName, LINEMEDIAMODE dwMediaMode) {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  const DWORD media = ctapi_module::OrDefault(dwMediaMode, LINEMEDIAMODE_G3FAX);
  const std::string fileName = text::ToAnsi(lpszFileName);
  const LONG r = pf::lineHandoff(g_hCall, fileName.c_str(), media);
  // LINEERR_TARGETSELF means the call was handed to the application that already has it, so it is
  // reported as success.
  return r == pf::LINEERR_TARGETSELF ? 0 : r;
}

// Answers from the flag OnCallState keeps, without asking the service. A CtlBool has no room for
// an error code, so a call on a wrong thread throws instead of returning kWrongThread.
CtlBool cTapi::LineIsConnected() const {
  RequireOwnThread(__func__);
  return g_Connected;
}

}  // namespace corvane

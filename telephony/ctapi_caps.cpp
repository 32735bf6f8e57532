// cTapi: device capabilities and identifiers (LineGetDevDetails and the two
// methods built on it, lineGetID and lineGetIDX).
#include <cstring>

#include "corvane/arith.h"
#include "corvane/ctapi.h"
#include "corvane/ctapi_subclass.h"
#include "corvane/error.h"
#include "corvane/text.h"
#include "telephony/ctapi_module.h"
#include "telephony/record_text.h"

namespace corvane {

namespace pf = platform;

namespace {

using DevCapsRecord = ctapi_module::VarRecord<pf::LINEDEVCAPS>;
using IdRecord = ctapi_module::VarRecord<pf::VARSTRING>;

CtlBool Bit(pf::DWORD value, pf::DWORD bit) { return ToCtlBool((value & bit) != 0); }

void FillFromCaps(const DevCapsRecord& caps, LineDevCap& d) {
  // The service counts the offset from the start of the whole record, while area begins after the
  // fixed part. LINEDEVCAPS takes 240 bytes, so offset 250 is area[10].
  auto name = record_text::ReadField(caps.area, sizeof caps.area, sizeof(pf::LINEDEVCAPS), caps.fixed.dwLineNameOffset,
                                     caps.fixed.dwLineNameSize);
  // A name that lies outside the record and an empty one both become UNKNOWN; neither is an error
  // here.
  d.DeviceName = name && !name->empty() ? text::FromAnsi(*name) : u"UNKNOWN";
  const pf::DWORD media = caps.fixed.dwMediaModes;
  d.MediaUnknown = Bit(media, pf::LINEMEDIAMODE_UNKNOWN);
  d.MediaInteractivevoice = Bit(media, pf::LINEMEDIAMODE_INTERACTIVEVOICE);
  d.MediaAutomatedvoice = Bit(media, pf::LINEMEDIAMODE_AUTOMATEDVOICE);
  d.MediaDatamodem = Bit(media, pf::LINEMEDIAMODE_DATAMODEM);
  d.MediaG3fax = Bit(media, pf::LINEMEDIAMODE_G3FAX);
  d.MaxRate = static_cast<std::int32_t>(caps.fixed.dwMaxRate);
  d.MonitorDigits = ToCtlBool(caps.fixed.dwMonitorDigitModes != 0);
  d.GenerateDigits = ToCtlBool(caps.fixed.dwGenerateDigitModes != 0);
}

}  // namespace

// Works on a short session of its own, apart from any line the control has open. The session is
// not entered in lineSessions_, so each return after a successful start must shut it down first.
ResultCode cTapi::LineGetDevDetails(LineDevCap& DeviceType) {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  DeviceType.MediaUnknown = CtlFalse;
  DeviceType.MediaInteractivevoice = CtlFalse;
  DeviceType.MediaAutomatedvoice = CtlFalse;
  DeviceType.MediaDatamodem = CtlFalse;
  DeviceType.DeviceName = u"UNKNOWN";
  DeviceType.MaxRate = 0;
  DeviceType.MonitorDigits = CtlFalse;
  DeviceType.GenerateDigits = CtlFalse;

  pf::HLINEAPP app = 0;
  LONG r = StartLineSession(app);
  // A failed start leaves no session to end, hence no lineShutdown here.
  if (r != 0) return r;

  DWORD version = 0;
  pf::LINEEXTENSIONID extension{};
  // Lowest and highest version are the same, so the service either agrees to kApiVersion or the
  // call fails.
  r = pf::lineNegotiateAPIVersion(app, static_cast<DWORD>(g_LineIndex), ctapi_module::kApiVersion,
                                  ctapi_module::kApiVersion, &version, &extension);
  if (r != 0) {
    DeviceType.TapiCapability = CtlFalse;
    pf::lineShutdown(app);
    return r;
  }
  DeviceType.TapiCapability = CtlTrue;

  DevCapsRecord caps;
  r = pf::lineGetDevCaps(app, static_cast<DWORD>(g_LineIndex), version, 0, &caps.fixed);
  // Runs before the result is checked. The record starts zeroed, so if a failed query wrote
  // nothing, this gives the name UNKNOWN, rate 0 and CtlFalse flags.
  FillFromCaps(caps, DeviceType);
  if (r != 0) {
    pf::lineShutdown(app);
    return r;
  }

  pf::LINEADDRESSCAPS address{};
  address.dwTotalSize = sizeof(pf::LINEADDRESSCAPS);
  // Nothing is read from the address record; only the result code counts. The caller can thus get
  // an error although DeviceType is already filled from the device's capabilities.
  r = pf::lineGetAddressCaps(app, static_cast<DWORD>(g_LineIndex), 0, ctapi_module::kApiVersion, 0, &address);
  pf::lineShutdown(app);
  return r;
}

ResultCode cTapi::LineGetDevDetailsTypes(CtlBool& MediaUnknown, CtlBool& MediaInteractivevoice,
                                         CtlBool& MediaAutomatedvoice, CtlBool& MediaDatamodem, CtlBool& MediaG3fax,
                                         CtlBool& TapiCapability) {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  LineDevCap d;
  // The outputs are copied whatever r is, so after a failure the caller receives what
  // LineGetDevDetails had set by then.
  const ResultCode r = LineGetDevDetails(d);
  MediaUnknown = d.MediaUnknown;
  MediaInteractivevoice = d.MediaInteractivevoice;
  MediaAutomatedvoice = d.MediaAutomatedvoice;
  MediaDatamodem = d.MediaDatamodem;
  MediaG3fax = d.MediaG3fax;
  TapiCapability = d.TapiCapability;
  return r;
}

ResultCode cTapi::LineGetDevDetailsProps(std::u16string& DeviceName, std::int32_t& MaxRate, CtlBool& Voice,
                                         CtlBool& MonitorDigits, CtlBool& GenerateDigits) {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  LineDevCap d;
  const ResultCode r = LineGetDevDetails(d);
  DeviceName = d.DeviceName;
  MaxRate = d.MaxRate;
  Voice = d.Voice;
  MonitorDigits = d.MonitorDigits;
  GenerateDigits = d.GenerateDigits;
  return r;
}

std::int32_t cTapi::lineGetIDX(std::int32_t lDeviceClass) {
  RequireOwnThread(__func__);
  return lineGetID(static_cast<DEVICECLASS>(lDeviceClass));
}

// One return value carries three things: the device number, the service's error code when the
// query fails, or 0 when the service supplied no data.
std::int32_t cTapi::lineGetID(DEVICECLASS lDeviceClass) {
  RequireOwnThread(__func__);
  // 8, the phone, has no name in the enumeration.
  constexpr auto kPhone = static_cast<DEVICECLASS>(8);
  const char* deviceClass = "";
  switch (lDeviceClass) {
    case DEVICECLASS::WAVEIN: deviceClass = "wave/in"; break;
    case DEVICECLASS::WAVEOUT: deviceClass = "wave/out"; break;
    case DEVICECLASS::WAVEINOUT: deviceClass = "wave/in/out"; break;
    case DEVICECLASS::COMMDATA: deviceClass = "comm/datamodem/portname"; break;
    default:
      if (lDeviceClass == kPhone) deviceClass = "tapi/phone";
      break;
  }
  IdRecord id;
  // LINECALLSELECT_LINE makes g_hLine the handle that counts, so a line must be open for this to
  // find a device.
  const LONG r = pf::lineGetID(g_hLine, 0, g_hCall, pf::LINECALLSELECT_LINE, &id.fixed, deviceClass);
  if (r != 0) return r;
  if (id.fixed.dwStringOffset == 0) return 0;
  if (lDeviceClass == DEVICECLASS::COMMDATA) {
    // A port name such as COM3 or COM12: the number after its three letters.
    std::string digits(1, static_cast<char>(id.area[3]));
    if (id.area[4] != 0) digits.push_back(static_cast<char>(id.area[4]));
    // Checked before parsing, so ParseInt32 only sees one or two decimal digits: "COM12" gives
    // "12" and then 12. An empty name leaves a zero byte at area[3], which is no digit and throws.
    for (char c : digits)
      if (c < '0' || c > '9') throw TypeMismatchError();
    return arith::ParseInt32(digits);
  }
  std::uint32_t value = 0;
  // The other classes return a binary number in the machine's byte order: on a little-endian
  // machine the bytes 2, 0, 0, 0 give 2. Copying it avoids reading a byte array through an integer
  // pointer.
  std::memcpy(&value, id.area, sizeof value);
  return static_cast<std::int32_t>(value);
}

}  // namespace corvane

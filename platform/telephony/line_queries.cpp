// The line's record queries: lineGetDevCaps, lineGetAddressCaps,
// lineGetCallInfo and lineGetID.
#include <mutex>
#include <string_view>

#include "corvane/platform/tapi.h"
#include "platform/telephony/device_class.h"
#include "platform/telephony/line_devices.h"
#include "platform/telephony/record_writer.h"
#include "platform/telephony/service.h"

namespace corvane::platform {

using telephony::RecordWriter;
using telephony::TelephonyMutex;
using telephony::TheService;

namespace {
// What every device query checks before it looks at the record.
LONG CheckDeviceQuery(HLINEAPP app, DWORD device, DWORD apiVersion, DWORD extVersion, const void* record) {
  // The caller already holds TelephonyMutex(). The order of the checks decides the error when
  // several arguments are bad: a stale handle with a null record gives LINEERR_INVALAPPHANDLE. The
  // record's size is left to the caller, since the minimum differs between LINEDEVCAPS and
  // LINEADDRESSCAPS.
  auto& service = TheService();
  if (!service.LineApp(app)) return LINEERR_INVALAPPHANDLE;
  if (device >= service.provider().LineCount()) return LINEERR_BADDEVICEID;
  if (!telephony::SupportedVersion(apiVersion)) return LINEERR_INCOMPATIBLEAPIVERSION;
  if (extVersion != 0) return LINEERR_INCOMPATIBLEEXTVERSION;
  if (!record) return LINEERR_INVALPOINTER;
  return 0;
}

// Positive, so it can be confused neither with 0 (answered) nor with a LINEERR_ code, which is
// negative.
constexpr LONG kNotAWaveClass = 1;

// The wave classes, answered with the ids the line's devices got in the
// wave device table. kNotAWaveClass for any other class.
LONG WaveClassId(DWORD line, std::string_view deviceClass, std::string& data, DWORD& format) {
  const bool in = telephony::SameDeviceClass(deviceClass, "wave/in");
  const bool out = telephony::SameDeviceClass(deviceClass, "wave/out");
  const bool both = telephony::SameDeviceClass(deviceClass, "wave/in/out");
  if (!in && !out && !both) return kNotAWaveClass;
  const telephony::LineWaveIds ids = telephony::LineWaveDeviceIds(line);
  // The combined class needs both devices. A line with just an output answers "wave/out" but
  // refuses "wave/in" and "wave/in/out". This check also guards the dereferences of the optionals
  // below.
  if (((in || both) && !ids.waveIn) || ((out || both) && !ids.waveOut)) return LINEERR_INVALDEVICECLASS;
  data.clear();
  format = STRINGFORMAT_BINARY;
  // Input goes first: for "wave/in/out" with input id 2 and output id 5, data holds 2 followed by
  // 5. A reader of the combined class relies on that order.
  if (in || both) telephony::AppendDeviceId(data, *ids.waveIn);
  if (out || both) telephony::AppendDeviceId(data, *ids.waveOut);
  return 0;
}
}  // namespace

LONG lineGetDevCaps(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPIVersion, DWORD dwExtVersion,
                    LINEDEVCAPS* lpLineDevCaps) {
  if (auto r = telephony::TapiFault("lineGetDevCaps")) return *r;
  std::lock_guard lock(TelephonyMutex());
  if (LONG r = CheckDeviceQuery(hLineApp, dwDeviceID, dwAPIVersion, dwExtVersion, lpLineDevCaps)) return r;
  // The application fills in dwTotalSize before the call. The fixed part has to fit before
  // RecordWriter gets the record, because the assignments below write its fields directly.
  if (lpLineDevCaps->dwTotalSize < sizeof(LINEDEVCAPS)) return LINEERR_STRUCTURETOOSMALL;
  // DescribeLine returns by value, so the fields below come from one description of the line.
  const auto d = TheService().provider().DescribeLine(dwDeviceID);
  LINEDEVCAPS& c = *lpLineDevCaps;
  RecordWriter w(&c, sizeof(LINEDEVCAPS));
  w.PutText(c.dwProviderInfoSize, c.dwProviderInfoOffset, d.providerInfo);
  c.dwPermanentLineID = d.permanentId;
  w.PutText(c.dwLineNameSize, c.dwLineNameOffset, d.name);
  c.dwStringFormat = STRINGFORMAT_ASCII;
  c.dwAddressModes = LINEADDRESSMODE_ADDRESSID;
  // One address per line is a rule shared with lineGetAddressCaps, which accepts address id 0 and
  // nothing else. Changing the count here means changing that check too.
  c.dwNumAddresses = 1;
  c.dwBearerModes = d.bearerModes;
  c.dwMaxRate = d.maxRate;
  c.dwMediaModes = d.mediaModes;
  c.dwGenerateDigitModes = d.generateDigitModes;
  c.dwMonitorDigitModes = d.monitorDigitModes;
  // With a single address per line, the address's limit on active calls is also the line's limit.
  c.dwMaxNumActiveCalls = d.address.maxNumActiveCalls;
  c.dwAnswerMode = LINEANSWERMODE_NONE;
  c.dwRingModes = 1;
  c.dwLineStates = d.lineStates;
  c.dwNumTerminals = d.numTerminals;
  w.Finish();
  return 0;
}

LONG lineGetAddressCaps(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAddressID, DWORD dwAPIVersion,
                        DWORD dwExtVersion, LINEADDRESSCAPS* lpAddressCaps) {
  if (auto r = telephony::TapiFault("lineGetAddressCaps")) return *r;
  std::lock_guard lock(TelephonyMutex());
  if (LONG r = CheckDeviceQuery(hLineApp, dwDeviceID, dwAPIVersion, dwExtVersion, lpAddressCaps)) return r;
  // Address ids count from 0 within a line that has one address, so 1 is already out of range.
  // Because this follows CheckDeviceQuery, a bad device id is reported before a bad address id.
  if (dwAddressID != 0) return LINEERR_INVALADDRESSID;
  if (lpAddressCaps->dwTotalSize < sizeof(LINEADDRESSCAPS)) return LINEERR_STRUCTURETOOSMALL;
  const auto d = TheService().provider().DescribeLine(dwDeviceID);
  LINEADDRESSCAPS& c = *lpAddressCaps;
  RecordWriter w(&c, sizeof(LINEADDRESSCAPS));
  c.dwLineDeviceID = dwDeviceID;
  w.PutText(c.dwAddressSize, c.dwAddressOffset, d.address.address);
  c.dwAddressSharing = LINEADDRESSSHARING_PRIVATE;
  c.dwAddressStates = LINEADDRESSSTATE_ALL;
  c.dwCallInfoStates = LINECALLINFOSTATE_CALLERID | LINECALLINFOSTATE_MONITORMODES | LINECALLINFOSTATE_ORIGIN;
  c.dwCallerIDFlags = d.address.callerIDFlags;
  c.dwCallStates = d.address.callStates;
  c.dwDisconnectModes = d.address.disconnectModes;
  c.dwBusyModes = LINEBUSYMODE_STATION;
  c.dwMaxNumActiveCalls = d.address.maxNumActiveCalls;
  c.dwMaxNumOnHoldCalls = d.address.maxNumOnHoldCalls;
  c.dwCallFeatures = d.address.callFeatures;
  c.dwAddressFeatures = d.address.addressFeatures;
  w.Finish();
  return 0;
}

LONG lineGetCallInfo(HCALL hCall, LINECALLINFO* lpCallInfo) {
  if (auto r = telephony::TapiFault("lineGetCallInfo")) return *r;
  std::lock_guard lock(TelephonyMutex());
  auto& service = TheService();
  auto view = service.FindCall(hCall);
  // An unknown call handle is recognised by the empty view.handle. Both view.handle and
  // view.record are dereferenced further down, so this has to come first.
  if (!view.handle) return LINEERR_INVALCALLHANDLE;
  if (!lpCallInfo) return LINEERR_INVALPOINTER;
  if (lpCallInfo->dwTotalSize < sizeof(LINECALLINFO)) return LINEERR_STRUCTURETOOSMALL;
  const telephony::CallRecord& rec = *view.record;
  const auto d = service.provider().DescribeLine(rec.line);
  DWORD owners = 0, monitors = 0;
  // Counts the handles given out for the same call, this one included. The owner bit decides: two
  // handles with it and one without give owners = 2 and monitors = 1, and a handle carrying both
  // privilege bits counts as an owner alone.
  for (auto& h : service.HandlesOf(view.handle->call)) {
    if (h->privilege & LINECALLPRIVILEGE_OWNER)
      ++owners;
    else
      ++monitors;
  }
  LINECALLINFO& c = *lpCallInfo;
  RecordWriter w(&c, sizeof(LINECALLINFO));
  c.hLine = view.handle->line;
  c.dwLineDeviceID = rec.line;
  c.dwBearerMode = LINEBEARERMODE_VOICE;
  c.dwMediaMode = rec.mediaMode;
  // The call id is the one stored in the handle, so different handles on one call report the same
  // dwCallID and can be matched by it.
  c.dwCallID = view.handle->call;
  c.dwCallStates = d.address.callStates;
  // Digit monitoring is kept per handle, not per call, so two handles on the same call can report
  // different modes here.
  c.dwMonitorDigitModes = view.handle->monitorDigitModes;
  c.dwOrigin = rec.origin;
  c.dwReason = rec.reason;
  c.dwNumOwners = owners;
  c.dwNumMonitors = monitors;
  c.dwCallerIDFlags = rec.caller.flags;
  // The flags above are copied whatever they say, but number and name are written just when their
  // own bit is set. A caller known by number alone gets no name text.
  if (rec.caller.flags & LINECALLPARTYID_ADDRESS) w.PutText(c.dwCallerIDSize, c.dwCallerIDOffset, rec.caller.number);
  if (rec.caller.flags & LINECALLPARTYID_NAME)
    w.PutText(c.dwCallerIDNameSize, c.dwCallerIDNameOffset, rec.caller.name);
  // The called number serves both as the called id and as the displayable address. When it is
  // empty, neither text is written and the flags say unknown.
  if (!rec.called.empty()) {
    c.dwCalledIDFlags = LINECALLPARTYID_ADDRESS;
    w.PutText(c.dwCalledIDSize, c.dwCalledIDOffset, rec.called);
    w.PutText(c.dwDisplayableAddressSize, c.dwDisplayableAddressOffset, rec.called);
  } else {
    c.dwCalledIDFlags = LINECALLPARTYID_UNKNOWN;
  }
  c.dwConnectedIDFlags = LINECALLPARTYID_UNKNOWN;
  c.dwRedirectionIDFlags = LINECALLPARTYID_UNKNOWN;
  c.dwRedirectingIDFlags = LINECALLPARTYID_UNKNOWN;
  w.Finish();
  return 0;
}

LONG lineGetID(HLINE hLine, DWORD dwAddressID, HCALL hCall, DWORD dwSelect, VARSTRING* lpDeviceID,
               const char* lpszDeviceClass) {
  if (auto r = telephony::TapiFault("lineGetID")) return *r;
  std::lock_guard lock(TelephonyMutex());
  auto& service = TheService();
  DWORD device = 0;
  HLINE replyTo = 0;  // lineGetID answers at once: nothing is replied to
  // Turns the handle, address or call picked by dwSelect into a line device id in device. It runs
  // before the pointer checks, so a bad selection is reported ahead of a null lpDeviceID.
  if (LONG r = service.SelectLineDevice(hLine, dwAddressID, hCall, dwSelect, device, replyTo)) return r;
  if (!lpDeviceID || !lpszDeviceClass) return LINEERR_INVALPOINTER;
  if (lpszDeviceClass[0] == '\0') return LINEERR_INVALDEVICECLASS;
  if (lpDeviceID->dwTotalSize < sizeof(VARSTRING)) return LINEERR_STRUCTURETOOSMALL;
  std::string data;
  DWORD format = 0;
  // The wave classes are tried first and have three outcomes: 0 goes on to fill the record, an
  // error ends the call, and kNotAWaveClass passes the class to the provider. So "wave/in" on a
  // line without an input is refused here and never reaches LineDeviceId.
  if (LONG r = WaveClassId(device, lpszDeviceClass, data, format); r != kNotAWaveClass) {
    if (r) return r;
  } else if (LONG r = service.provider().LineDeviceId(device, lpszDeviceClass, data, format)) {
    return r;
  }
  VARSTRING& v = *lpDeviceID;
  RecordWriter w(&v, sizeof(VARSTRING));
  v.dwStringFormat = format;
  w.Put(v.dwStringSize, v.dwStringOffset, data);
  w.Finish();
  return 0;
}

}  // namespace corvane::platform

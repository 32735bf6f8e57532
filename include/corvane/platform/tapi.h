// The telephony service: line and phone devices, their sessions, calls and
// notifications, with 8-bit text. Function names, records (in their version
// 1.4 layouts), result codes, message numbers and constants are the standard
// telephony ones, so that code written against that interface reads the same.
//
// Records: the caller sets dwTotalSize; the service fills the record within
// that size, sets dwNeededSize to what the whole answer needs and dwUsedSize
// to what it wrote, and places variable fields by offset and size counted from
// the record's start. A record smaller than its fixed part is refused with
// the STRUCTURETOOSMALL code.
//
// Notifications are delivered to the session's callback on the thread that
// started the session, from within that thread's message loop, never inside
// the service call that caused them. A request that finishes later returns a
// positive request identifier at once; LINE_REPLY (PHONE_REPLY for a phone)
// repeats it with the result afterwards.
#pragma once

#include <cstdint>

#include "corvane/types.h"

namespace corvane::platform {

using LONG = std::int32_t;
using DWORD = std::uint32_t;
using HLINEAPP = std::uint32_t;
using HLINE = std::uint32_t;
using HCALL = std::uint32_t;
using HPHONEAPP = std::uint32_t;
using HPHONE = std::uint32_t;
using HINSTANCE = std::uintptr_t;
// The callback instance is wide enough to carry an address.
using CallbackInstance = std::uintptr_t;

using LINECALLBACK = void (*)(DWORD hDevice, DWORD dwMsg, CallbackInstance dwCallbackInstance, DWORD dwParam1,
                              DWORD dwParam2, DWORD dwParam3);
using PHONECALLBACK = LINECALLBACK;

// The major version sits in the high 16 bits and the minor in the low 16, so 0x00010004 is 1.4 and
// plain integer comparison orders versions: 0x00010003 is less than 0x00010004.
inline constexpr DWORD TAPI_VERSION_1_4 = 0x00010004;
// The versions this service speaks.
inline constexpr DWORD TAPI_VERSION_1_3 = 0x00010003;
// Tied to the records below, whose size checks hold them to their 1.4 layouts. Raising this alone
// would announce a version whose longer records the structs here don't provide.
inline constexpr DWORD TAPI_CURRENT_VERSION = TAPI_VERSION_1_4;

// ---- Result codes -------------------------------------------------------

// In a namespace of their own, so that the controls' headers can make them
// reachable from namespace corvane as well.
inline namespace result_codes {

// The top bit is set, so each code turns negative in a signed 32-bit LONG: 0x80000001 becomes
// -2147483647. That keeps the three outcomes of a request apart by sign: negative is an error, 0
// is success, and positive is a request identifier. The U suffix and the cast spell out the
// unsigned to signed conversion.
inline constexpr LONG LINEERR_ALLOCATED = static_cast<LONG>(0x80000001U);
inline constexpr LONG LINEERR_BADDEVICEID = static_cast<LONG>(0x80000002U);
inline constexpr LONG LINEERR_BEARERMODEUNAVAIL = static_cast<LONG>(0x80000003U);
// The numbering skips 0x80000004 here and 0x80000031 further down. The codes are part of the
// interface, so don't close the gaps, and don't use the low part as an index into a dense table.
inline constexpr LONG LINEERR_CALLUNAVAIL = static_cast<LONG>(0x80000005U);
inline constexpr LONG LINEERR_COMPLETIONOVERRUN = static_cast<LONG>(0x80000006U);
inline constexpr LONG LINEERR_CONFERENCEFULL = static_cast<LONG>(0x80000007U);
inline constexpr LONG LINEERR_DIALBILLING = static_cast<LONG>(0x80000008U);
inline constexpr LONG LINEERR_DIALDIALTONE = static_cast<LONG>(0x80000009U);
inline constexpr LONG LINEERR_DIALPROMPT = static_cast<LONG>(0x8000000AU);
inline constexpr LONG LINEERR_DIALQUIET = static_cast<LONG>(0x8000000BU);
inline constexpr LONG LINEERR_INCOMPATIBLEAPIVERSION = static_cast<LONG>(0x8000000CU);
inline constexpr LONG LINEERR_INCOMPATIBLEEXTVERSION = static_cast<LONG>(0x8000000DU);
inline constexpr LONG LINEERR_INIFILECORRUPT = static_cast<LONG>(0x8000000EU);
inline constexpr LONG LINEERR_INUSE = static_cast<LONG>(0x8000000FU);
inline constexpr LONG LINEERR_INVALADDRESS = static_cast<LONG>(0x80000010U);
inline constexpr LONG LINEERR_INVALADDRESSID = static_cast<LONG>(0x80000011U);
inline constexpr LONG LINEERR_INVALADDRESSMODE = static_cast<LONG>(0x80000012U);
inline constexpr LONG LINEERR_INVALADDRESSSTATE = static_cast<LONG>(0x80000013U);
inline constexpr LONG LINEERR_INVALAPPHANDLE = static_cast<LONG>(0x80000014U);
inline constexpr LONG LINEERR_INVALAPPNAME = static_cast<LONG>(0x80000015U);
inline constexpr LONG LINEERR_INVALBEARERMODE = static_cast<LONG>(0x80000016U);
inline constexpr LONG LINEERR_INVALCALLCOMPLMODE = static_cast<LONG>(0x80000017U);
inline constexpr LONG LINEERR_INVALCALLHANDLE = static_cast<LONG>(0x80000018U);
inline constexpr LONG LINEERR_INVALCALLPARAMS = static_cast<LONG>(0x80000019U);
inline constexpr LONG LINEERR_INVALCALLPRIVILEGE = static_cast<LONG>(0x8000001AU);
inline constexpr LONG LINEERR_INVALCALLSELECT = static_cast<LONG>(0x8000001BU);
inline constexpr LONG LINEERR_INVALCALLSTATE = static_cast<LONG>(0x8000001CU);
inline constexpr LONG LINEERR_INVALCALLSTATELIST = static_cast<LONG>(0x8000001DU);
inline constexpr LONG LINEERR_INVALCARD = static_cast<LONG>(0x8000001EU);
inline constexpr LONG LINEERR_INVALCOMPLETIONID = static_cast<LONG>(0x8000001FU);
inline constexpr LONG LINEERR_INVALCONFCALLHANDLE = static_cast<LONG>(0x80000020U);
inline constexpr LONG LINEERR_INVALCONSULTCALLHANDLE = static_cast<LONG>(0x80000021U);
inline constexpr LONG LINEERR_INVALCOUNTRYCODE = static_cast<LONG>(0x80000022U);
inline constexpr LONG LINEERR_INVALDEVICECLASS = static_cast<LONG>(0x80000023U);
inline constexpr LONG LINEERR_INVALDEVICEHANDLE = static_cast<LONG>(0x80000024U);
inline constexpr LONG LINEERR_INVALDIALPARAMS = static_cast<LONG>(0x80000025U);
inline constexpr LONG LINEERR_INVALDIGITLIST = static_cast<LONG>(0x80000026U);
inline constexpr LONG LINEERR_INVALDIGITMODE = static_cast<LONG>(0x80000027U);
inline constexpr LONG LINEERR_INVALDIGITS = static_cast<LONG>(0x80000028U);
inline constexpr LONG LINEERR_INVALEXTVERSION = static_cast<LONG>(0x80000029U);
inline constexpr LONG LINEERR_INVALGROUPID = static_cast<LONG>(0x8000002AU);
inline constexpr LONG LINEERR_INVALLINEHANDLE = static_cast<LONG>(0x8000002BU);
inline constexpr LONG LINEERR_INVALLINESTATE = static_cast<LONG>(0x8000002CU);
inline constexpr LONG LINEERR_INVALLOCATION = static_cast<LONG>(0x8000002DU);
inline constexpr LONG LINEERR_INVALMEDIALIST = static_cast<LONG>(0x8000002EU);
inline constexpr LONG LINEERR_INVALMEDIAMODE = static_cast<LONG>(0x8000002FU);
inline constexpr LONG LINEERR_INVALMESSAGEID = static_cast<LONG>(0x80000030U);
inline constexpr LONG LINEERR_INVALPARAM = static_cast<LONG>(0x80000032U);
inline constexpr LONG LINEERR_INVALPARKID = static_cast<LONG>(0x80000033U);
inline constexpr LONG LINEERR_INVALPARKMODE = static_cast<LONG>(0x80000034U);
inline constexpr LONG LINEERR_INVALPOINTER = static_cast<LONG>(0x80000035U);
inline constexpr LONG LINEERR_INVALPRIVSELECT = static_cast<LONG>(0x80000036U);
inline constexpr LONG LINEERR_INVALRATE = static_cast<LONG>(0x80000037U);
inline constexpr LONG LINEERR_INVALREQUESTMODE = static_cast<LONG>(0x80000038U);
inline constexpr LONG LINEERR_INVALTERMINALID = static_cast<LONG>(0x80000039U);
inline constexpr LONG LINEERR_INVALTERMINALMODE = static_cast<LONG>(0x8000003AU);
inline constexpr LONG LINEERR_INVALTIMEOUT = static_cast<LONG>(0x8000003BU);
inline constexpr LONG LINEERR_INVALTONE = static_cast<LONG>(0x8000003CU);
inline constexpr LONG LINEERR_INVALTONELIST = static_cast<LONG>(0x8000003DU);
inline constexpr LONG LINEERR_INVALTONEMODE = static_cast<LONG>(0x8000003EU);
inline constexpr LONG LINEERR_INVALTRANSFERMODE = static_cast<LONG>(0x8000003FU);
inline constexpr LONG LINEERR_LINEMAPPERFAILED = static_cast<LONG>(0x80000040U);
inline constexpr LONG LINEERR_NOCONFERENCE = static_cast<LONG>(0x80000041U);
inline constexpr LONG LINEERR_NODEVICE = static_cast<LONG>(0x80000042U);
inline constexpr LONG LINEERR_NODRIVER = static_cast<LONG>(0x80000043U);
inline constexpr LONG LINEERR_NOMEM = static_cast<LONG>(0x80000044U);
inline constexpr LONG LINEERR_NOREQUEST = static_cast<LONG>(0x80000045U);
inline constexpr LONG LINEERR_NOTOWNER = static_cast<LONG>(0x80000046U);
inline constexpr LONG LINEERR_NOTREGISTERED = static_cast<LONG>(0x80000047U);
inline constexpr LONG LINEERR_OPERATIONFAILED = static_cast<LONG>(0x80000048U);
inline constexpr LONG LINEERR_OPERATIONUNAVAIL = static_cast<LONG>(0x80000049U);
inline constexpr LONG LINEERR_RATEUNAVAIL = static_cast<LONG>(0x8000004AU);
inline constexpr LONG LINEERR_RESOURCEUNAVAIL = static_cast<LONG>(0x8000004BU);
inline constexpr LONG LINEERR_REQUESTOVERRUN = static_cast<LONG>(0x8000004CU);
// Concerns the fixed part only: dwTotalSize is below the size of the struct. A record that holds
// the fixed part but not its variable fields is a different case, seen by comparing dwNeededSize
// with dwTotalSize.
inline constexpr LONG LINEERR_STRUCTURETOOSMALL = static_cast<LONG>(0x8000004DU);
inline constexpr LONG LINEERR_TARGETNOTFOUND = static_cast<LONG>(0x8000004EU);
inline constexpr LONG LINEERR_TARGETSELF = static_cast<LONG>(0x8000004FU);
inline constexpr LONG LINEERR_UNINITIALIZED = static_cast<LONG>(0x80000050U);
inline constexpr LONG LINEERR_USERUSERINFOTOOBIG = static_cast<LONG>(0x80000051U);
inline constexpr LONG LINEERR_REINIT = static_cast<LONG>(0x80000052U);
inline constexpr LONG LINEERR_ADDRESSBLOCKED = static_cast<LONG>(0x80000053U);
inline constexpr LONG LINEERR_BILLINGREJECTED = static_cast<LONG>(0x80000054U);
inline constexpr LONG LINEERR_INVALFEATURE = static_cast<LONG>(0x80000055U);
inline constexpr LONG LINEERR_NOMULTIPLEINSTANCE = static_cast<LONG>(0x80000056U);
// Phone errors have their own 0x9 prefix, and their low digits don't match the line errors.
// 0x80000003 is LINEERR_BEARERMODEUNAVAIL while 0x90000003 is PHONEERR_INCOMPATIBLEAPIVERSION, so
// compare the whole value and don't mask the prefix off.
inline constexpr LONG PHONEERR_BADDEVICEID = static_cast<LONG>(0x90000002U);
inline constexpr LONG PHONEERR_INCOMPATIBLEAPIVERSION = static_cast<LONG>(0x90000003U);
inline constexpr LONG PHONEERR_INCOMPATIBLEEXTVERSION = static_cast<LONG>(0x90000004U);
inline constexpr LONG PHONEERR_INIFILECORRUPT = static_cast<LONG>(0x90000005U);
inline constexpr LONG PHONEERR_INUSE = static_cast<LONG>(0x90000006U);
inline constexpr LONG PHONEERR_INVALAPPHANDLE = static_cast<LONG>(0x90000007U);
inline constexpr LONG PHONEERR_INVALAPPNAME = static_cast<LONG>(0x90000008U);
inline constexpr LONG PHONEERR_INVALBUTTONLAMPID = static_cast<LONG>(0x90000009U);
inline constexpr LONG PHONEERR_INVALBUTTONMODE = static_cast<LONG>(0x9000000AU);
inline constexpr LONG PHONEERR_INVALBUTTONSTATE = static_cast<LONG>(0x9000000BU);
inline constexpr LONG PHONEERR_INVALDATAID = static_cast<LONG>(0x9000000CU);
inline constexpr LONG PHONEERR_INVALDEVICECLASS = static_cast<LONG>(0x9000000DU);
inline constexpr LONG PHONEERR_INVALEXTVERSION = static_cast<LONG>(0x9000000EU);
inline constexpr LONG PHONEERR_INVALHOOKSWITCHDEV = static_cast<LONG>(0x9000000FU);
inline constexpr LONG PHONEERR_INVALHOOKSWITCHMODE = static_cast<LONG>(0x90000010U);
inline constexpr LONG PHONEERR_INVALLAMPMODE = static_cast<LONG>(0x90000011U);
inline constexpr LONG PHONEERR_INVALPARAM = static_cast<LONG>(0x90000012U);
inline constexpr LONG PHONEERR_INVALPHONEHANDLE = static_cast<LONG>(0x90000013U);
inline constexpr LONG PHONEERR_INVALPHONESTATE = static_cast<LONG>(0x90000014U);
inline constexpr LONG PHONEERR_INVALPOINTER = static_cast<LONG>(0x90000015U);
inline constexpr LONG PHONEERR_INVALPRIVILEGE = static_cast<LONG>(0x90000016U);
inline constexpr LONG PHONEERR_INVALRINGMODE = static_cast<LONG>(0x90000017U);
inline constexpr LONG PHONEERR_NODEVICE = static_cast<LONG>(0x90000018U);
inline constexpr LONG PHONEERR_NODRIVER = static_cast<LONG>(0x90000019U);
inline constexpr LONG PHONEERR_NOMEM = static_cast<LONG>(0x9000001AU);
inline constexpr LONG PHONEERR_NOTOWNER = static_cast<LONG>(0x9000001BU);
inline constexpr LONG PHONEERR_OPERATIONFAILED = static_cast<LONG>(0x9000001CU);
inline constexpr LONG PHONEERR_OPERATIONUNAVAIL = static_cast<LONG>(0x9000001DU);
inline constexpr LONG PHONEERR_RESOURCEUNAVAIL = static_cast<LONG>(0x9000001FU);
inline constexpr LONG PHONEERR_REQUESTOVERRUN = static_cast<LONG>(0x90000020U);
inline constexpr LONG PHONEERR_STRUCTURETOOSMALL = static_cast<LONG>(0x90000021U);
inline constexpr LONG PHONEERR_UNINITIALIZED = static_cast<LONG>(0x90000022U);
inline constexpr LONG PHONEERR_REINIT = static_cast<LONG>(0x90000023U);
// Listed last but numerically the first of the phone errors. A range check over the family has to
// run from this value to PHONEERR_REINIT (0x90000023), not from the first to the last line of the
// list.
inline constexpr LONG PHONEERR_ALLOCATED = static_cast<LONG>(0x90000001U);

// Results of the assisted-telephony functions (tapiGetLocationInfo).
inline constexpr LONG TAPIERR_REQUESTFAILED = -16;
// Small negative numbers instead of the 0x8 and 0x9 families, but still below zero, so a test for
// a negative result catches these as well. A test on the high digits would not.
inline constexpr LONG TAPIERR_INVALPOINTER = -18;

}  // namespace result_codes

// ---- Messages -----------------------------------------------------------

inline constexpr DWORD LINE_ADDRESSSTATE = 0;
// Line and phone messages share one numbering, from 0 to 20, and one callback type. This one is 0,
// so a dwMsg of zero is a real message and can't serve as a marker for no message.
inline constexpr DWORD LINE_CALLINFO = 1;
// In the standard interface dwParam1 is the new LINECALLSTATE_ bit, dwParam2 a detail whose
// meaning depends on that state, and dwParam3 the call privilege when it has changed, or 0. Read
// dwParam2 only after looking at dwParam1.
inline constexpr DWORD LINE_CALLSTATE = 2;
// Tells the client that the line was closed from the other side. In the standard interface the
// handle is no longer valid by then, so the handler should forget it and the calls on it instead
// of calling lineClose.
inline constexpr DWORD LINE_CLOSE = 3;
inline constexpr DWORD LINE_DEVSPECIFIC = 4;
inline constexpr DWORD LINE_DEVSPECIFICFEATURE = 5;
inline constexpr DWORD LINE_GATHERDIGITS = 6;
// Ends a lineGenerateDigits request; dwParam1 is one of the LINEGENERATETERM_ values, which tells
// a finished string from a cancelled one.
inline constexpr DWORD LINE_GENERATE = 7;
inline constexpr DWORD LINE_LINEDEVSTATE = 8;
// One message per digit detected after lineMonitorDigits. In the standard interface the digit is
// in the low byte of dwParam1 and its LINEDIGITMODE_ in dwParam2.
inline constexpr DWORD LINE_MONITORDIGITS = 9;
inline constexpr DWORD LINE_MONITORMEDIA = 10;
inline constexpr DWORD LINE_MONITORTONE = 11;
// In the standard interface dwParam1 is the request identifier and dwParam2 the result, 0 or a
// negative code. As the message comes from the message loop and not from inside the request, a
// caller on the session's thread has time to store the identifier before the reply needs matching
// to it.
inline constexpr DWORD LINE_REPLY = 12;
inline constexpr DWORD LINE_REQUEST = 13;
inline constexpr DWORD PHONE_BUTTON = 14;
inline constexpr DWORD PHONE_CLOSE = 15;
inline constexpr DWORD PHONE_DEVSPECIFIC = 16;
inline constexpr DWORD PHONE_REPLY = 17;
inline constexpr DWORD PHONE_STATE = 18;
// Numbered after the phone messages, so the line messages are not one block: 0 to 13 and 19 are
// for lines, 14 to 18 and 20 for phones. A handler that sorts messages by a single threshold would
// take this one for a phone message.
inline constexpr DWORD LINE_CREATE = 19;
inline constexpr DWORD PHONE_CREATE = 20;

// ---- Constants ----------------------------------------------------------

inline constexpr DWORD LINECALLPRIVILEGE_NONE = 0x1;
// These are mask bits, and the value for no privilege is 0x1, not 0. Test for a particular bit
// instead of for non-zero. Monitor and owner together are 0x2 | 0x4 = 0x6.
inline constexpr DWORD LINECALLPRIVILEGE_MONITOR = 0x2;
inline constexpr DWORD LINECALLPRIVILEGE_OWNER = 0x4;

// The media modes start at 0x2; bit 0 has no mode. They are separate bits because one DWORD may
// carry a set of them, as in the dwMediaModes argument of lineOpen and the field of that name in
// LINEDEVCAPS.
inline constexpr DWORD LINEMEDIAMODE_UNKNOWN = 0x2;
inline constexpr DWORD LINEMEDIAMODE_INTERACTIVEVOICE = 0x4;
inline constexpr DWORD LINEMEDIAMODE_AUTOMATEDVOICE = 0x8;
inline constexpr DWORD LINEMEDIAMODE_DATAMODEM = 0x10;
inline constexpr DWORD LINEMEDIAMODE_G3FAX = 0x20;
inline constexpr DWORD LINEMEDIAMODE_TDD = 0x40;
inline constexpr DWORD LINEMEDIAMODE_G4FAX = 0x80;
inline constexpr DWORD LINEMEDIAMODE_DIGITALDATA = 0x100;
inline constexpr DWORD LINEMEDIAMODE_TELETEX = 0x200;
inline constexpr DWORD LINEMEDIAMODE_VIDEOTEX = 0x400;
inline constexpr DWORD LINEMEDIAMODE_TELEX = 0x800;
inline constexpr DWORD LINEMEDIAMODE_MIXED = 0x1000;
inline constexpr DWORD LINEMEDIAMODE_ADSI = 0x2000;
inline constexpr DWORD LINEMEDIAMODE_VOICEVIEW = 0x4000;
// The union of the fourteen modes above, bits 1 to 14: 0x8000 - 0x2 = 0x7FFE. A mode added at
// 0x8000 or higher would not be covered until this mask is widened.
inline constexpr DWORD LINEMEDIAMODE_ALL = 0x7FFE;

// A call is in one state at a time, yet the states are single bits so that dwCallStates in the
// records can list several. Idle is 0x1, not 0, so a zeroed variable is not an idle call.
inline constexpr DWORD LINECALLSTATE_IDLE = 0x1;
inline constexpr DWORD LINECALLSTATE_OFFERING = 0x2;
// The state lineAccept leads to: the call has been taken but not answered. Code that treats
// whatever is no longer offering as connected would go wrong here.
inline constexpr DWORD LINECALLSTATE_ACCEPTED = 0x4;
inline constexpr DWORD LINECALLSTATE_DIALTONE = 0x8;
inline constexpr DWORD LINECALLSTATE_DIALING = 0x10;
inline constexpr DWORD LINECALLSTATE_RINGBACK = 0x20;
inline constexpr DWORD LINECALLSTATE_BUSY = 0x40;
inline constexpr DWORD LINECALLSTATE_SPECIALINFO = 0x80;
inline constexpr DWORD LINECALLSTATE_CONNECTED = 0x100;
inline constexpr DWORD LINECALLSTATE_PROCEEDING = 0x200;
inline constexpr DWORD LINECALLSTATE_ONHOLD = 0x400;
inline constexpr DWORD LINECALLSTATE_CONFERENCED = 0x800;
// This and the next are hold states with a purpose, a call waiting for a conference or for a
// transfer to be completed. Code asking whether a call is held should test 0x400 | 0x1000 | 0x2000
// = 0x3400, not LINECALLSTATE_ONHOLD alone.
inline constexpr DWORD LINECALLSTATE_ONHOLDPENDCONF = 0x1000;
inline constexpr DWORD LINECALLSTATE_ONHOLDPENDTRANSFER = 0x2000;
// The far end is gone, but the call handle still exists. It has to be released with
// lineDeallocateCall, so a client shouldn't drop its record of the call on seeing this state.
inline constexpr DWORD LINECALLSTATE_DISCONNECTED = 0x4000;
inline constexpr DWORD LINECALLSTATE_UNKNOWN = 0x8000;

// Detail that goes with LINECALLSTATE_DISCONNECTED. The bits are not consecutive, as the values go
// from 0x4 to 0x20, so loops that shift a bit through the range meet values without a name here.
inline constexpr DWORD LINEDISCONNECTMODE_NORMAL = 0x1;
inline constexpr DWORD LINEDISCONNECTMODE_UNKNOWN = 0x2;
inline constexpr DWORD LINEDISCONNECTMODE_REJECT = 0x4;
inline constexpr DWORD LINEDISCONNECTMODE_BUSY = 0x20;
inline constexpr DWORD LINEDISCONNECTMODE_NOANSWER = 0x40;
inline constexpr DWORD LINEDISCONNECTMODE_BADADDRESS = 0x80;
inline constexpr DWORD LINEDISCONNECTMODE_UNREACHABLE = 0x100;
inline constexpr DWORD LINEDISCONNECTMODE_CONGESTION = 0x200;
inline constexpr DWORD LINEDISCONNECTMODE_INCOMPATIBLE = 0x400;
inline constexpr DWORD LINEDISCONNECTMODE_UNAVAIL = 0x800;
// Detail that goes with LINECALLSTATE_BUSY. It has the same number as LINEDISCONNECTMODE_NORMAL
// (0x1), so the detail word means nothing without the state that came with it.
inline constexpr DWORD LINEBUSYMODE_STATION = 0x1;

// The same bits serve two ways: as a mask in lineSetStatusMessages to choose what is reported, and
// as the value in LINE_LINEDEVSTATE to say what happened.
inline constexpr DWORD LINEDEVSTATE_OTHER = 0x1;
inline constexpr DWORD LINEDEVSTATE_RINGING = 0x2;
inline constexpr DWORD LINEDEVSTATE_CONNECTED = 0x4;
inline constexpr DWORD LINEDEVSTATE_DISCONNECTED = 0x8;
// Message waiting going on and going off are two events with a bit each. A client that shows a
// lamp has to ask for both, 0x10 | 0x20 = 0x30, or it would see the lamp lit and not learn when to
// put it out.
inline constexpr DWORD LINEDEVSTATE_MSGWAITON = 0x10;
inline constexpr DWORD LINEDEVSTATE_MSGWAITOFF = 0x20;
inline constexpr DWORD LINEDEVSTATE_INSERVICE = 0x40;
inline constexpr DWORD LINEDEVSTATE_OUTOFSERVICE = 0x80;
inline constexpr DWORD LINEDEVSTATE_MAINTENANCE = 0x100;
inline constexpr DWORD LINEDEVSTATE_OPEN = 0x200;
inline constexpr DWORD LINEDEVSTATE_CLOSE = 0x400;
inline constexpr DWORD LINEDEVSTATE_NUMCALLS = 0x800;
inline constexpr DWORD LINEDEVSTATE_NUMCOMPLETIONS = 0x1000;
inline constexpr DWORD LINEDEVSTATE_TERMINALS = 0x2000;
inline constexpr DWORD LINEDEVSTATE_ROAMMODE = 0x4000;
inline constexpr DWORD LINEDEVSTATE_BATTERY = 0x8000;
inline constexpr DWORD LINEDEVSTATE_SIGNAL = 0x10000;
inline constexpr DWORD LINEDEVSTATE_DEVSPECIFIC = 0x20000;
inline constexpr DWORD LINEDEVSTATE_REINIT = 0x40000;
inline constexpr DWORD LINEDEVSTATE_LOCK = 0x80000;
inline constexpr DWORD LINEDEVSTATE_CAPSCHANGE = 0x100000;
inline constexpr DWORD LINEDEVSTATE_CONFIGCHANGE = 0x200000;
inline constexpr DWORD LINEDEVSTATE_TRANSLATECHANGE = 0x400000;
inline constexpr DWORD LINEDEVSTATE_COMPLCANCEL = 0x800000;
inline constexpr DWORD LINEDEVSTATE_REMOVED = 0x1000000;
// Bits 0 to 24, the last being LINEDEVSTATE_REMOVED: 0x2000000 - 1 = 0x1FFFFFF. A new state beyond
// bit 24 needs this mask widened too.
inline constexpr DWORD LINEDEVSTATE_ALL = 0x1FFFFFF;

// The low nine bits, 0x200 - 1, as the dwAddressStates mask of lineSetStatusMessages.
inline constexpr DWORD LINEADDRESSSTATE_ALL = 0x1FF;

// These name the parts of LINECALLINFO that have changed. In the standard interface LINE_CALLINFO
// carries only these bits and not the new values, so the client reads the record again with
// lineGetCallInfo.
inline constexpr DWORD LINECALLINFOSTATE_OTHER = 0x1;
inline constexpr DWORD LINECALLINFOSTATE_MEDIAMODE = 0x10;
inline constexpr DWORD LINECALLINFOSTATE_ORIGIN = 0x100;
inline constexpr DWORD LINECALLINFOSTATE_REASON = 0x200;
// Gaining and losing an owner are separate bits, while a change in the number of monitors has one
// bit for both directions. For monitors, the direction comes from comparing dwNumMonitors with the
// count read before.
inline constexpr DWORD LINECALLINFOSTATE_NUMOWNERINCR = 0x800;
inline constexpr DWORD LINECALLINFOSTATE_NUMOWNERDECR = 0x1000;
inline constexpr DWORD LINECALLINFOSTATE_NUMMONITORS = 0x2000;
inline constexpr DWORD LINECALLINFOSTATE_CALLERID = 0x8000;
inline constexpr DWORD LINECALLINFOSTATE_CALLEDID = 0x10000;
inline constexpr DWORD LINECALLINFOSTATE_CONNECTEDID = 0x20000;
inline constexpr DWORD LINECALLINFOSTATE_DISPLAY = 0x100000;
inline constexpr DWORD LINECALLINFOSTATE_TERMINAL = 0x2000000;
inline constexpr DWORD LINECALLINFOSTATE_MONITORMODES = 0x8000000;

// Values for the ...IDFlags fields, which say what is known of a party. Number and name are
// flagged apart: both present is 0x8 | 0x4 = 0xC, and a blocked caller has neither to read. Check
// the flags before using the size and offset fields.
inline constexpr DWORD LINECALLPARTYID_BLOCKED = 0x1;
inline constexpr DWORD LINECALLPARTYID_OUTOFAREA = 0x2;
inline constexpr DWORD LINECALLPARTYID_NAME = 0x4;
inline constexpr DWORD LINECALLPARTYID_ADDRESS = 0x8;
inline constexpr DWORD LINECALLPARTYID_PARTIAL = 0x10;
inline constexpr DWORD LINECALLPARTYID_UNKNOWN = 0x20;
inline constexpr DWORD LINECALLPARTYID_UNAVAIL = 0x40;

inline constexpr DWORD LINECALLORIGIN_OUTBOUND = 0x1;
inline constexpr DWORD LINECALLORIGIN_INTERNAL = 0x2;
inline constexpr DWORD LINECALLORIGIN_EXTERNAL = 0x4;
inline constexpr DWORD LINECALLORIGIN_UNKNOWN = 0x10;
inline constexpr DWORD LINECALLORIGIN_INBOUND = 0x80;
// Reasons belong in dwReason and origins in dwOrigin. Their numbers overlap (LINECALLREASON_DIRECT
// and LINECALLORIGIN_OUTBOUND are both 0x1), and as both are plain DWORDs the compiler won't
// notice a mix-up.
inline constexpr DWORD LINECALLREASON_DIRECT = 0x1;
inline constexpr DWORD LINECALLREASON_UNKNOWN = 0x800;

// Says which of the arguments hLine, dwAddressID and hCall a function such as lineGetID or
// lineSetTerminal goes by, as these take the three side by side.
inline constexpr DWORD LINECALLSELECT_LINE = 0x1;
inline constexpr DWORD LINECALLSELECT_ADDRESS = 0x2;
inline constexpr DWORD LINECALLSELECT_CALL = 0x4;

inline constexpr DWORD LINETERMMODE_BUTTONS = 0x1;
inline constexpr DWORD LINETERMMODE_LAMPS = 0x2;
inline constexpr DWORD LINETERMMODE_DISPLAY = 0x4;
inline constexpr DWORD LINETERMMODE_RINGER = 0x8;
inline constexpr DWORD LINETERMMODE_HOOKSWITCH = 0x10;
inline constexpr DWORD LINETERMMODE_MEDIATOLINE = 0x20;
inline constexpr DWORD LINETERMMODE_MEDIAFROMLINE = 0x40;
// A bit of its own, not the union of the two one-way bits, which would be 0x20 | 0x40 = 0x60. A
// test for either direction has to include 0x80 as well.
inline constexpr DWORD LINETERMMODE_MEDIABIDIRECT = 0x80;

inline constexpr DWORD LINEDIGITMODE_PULSE = 0x1;
inline constexpr DWORD LINEDIGITMODE_DTMF = 0x2;
// Asks for the end of a tone as well as its start. With LINEDIGITMODE_DTMF the mask is 0x6 and one
// key press may give two reports, so a client that counts digits must look at the mode of each.
inline constexpr DWORD LINEDIGITMODE_DTMFEND = 0x4;

inline constexpr DWORD LINEGENERATETERM_DONE = 0x1;
inline constexpr DWORD LINEGENERATETERM_CANCEL = 0x2;

inline constexpr DWORD LINEBEARERMODE_VOICE = 0x1;
inline constexpr DWORD LINEADDRESSMODE_ADDRESSID = 0x1;
inline constexpr DWORD LINEADDRESSSHARING_PRIVATE = 0x1;
// Says what answering a call does to one already active on the line. No effect is 0x1, so a test
// for non-zero doesn't tell the two modes apart.
inline constexpr DWORD LINEANSWERMODE_NONE = 0x1;
inline constexpr DWORD LINEANSWERMODE_DROP = 0x2;

// Found in the dwStringFormat fields. Text and raw bytes are read differently: a binary answer may
// hold zero bytes, so take its length from the size field and not from strlen.
inline constexpr DWORD STRINGFORMAT_ASCII = 0x1;
inline constexpr DWORD STRINGFORMAT_BINARY = 0x4;

// Not the numbers of the call privileges: owner is 0x2 here but 0x4 for calls, where 0x2 means
// monitor. Passing one family where the other belongs compiles and asks for something else.
inline constexpr DWORD PHONEPRIVILEGE_MONITOR = 0x1;
inline constexpr DWORD PHONEPRIVILEGE_OWNER = 0x2;

inline constexpr DWORD PHONEHOOKSWITCHDEV_HANDSET = 0x1;
inline constexpr DWORD PHONEHOOKSWITCHDEV_SPEAKER = 0x2;
inline constexpr DWORD PHONEHOOKSWITCHDEV_HEADSET = 0x4;

// On hook is 0x1, not 0, so these modes can't be used as a yes or no for off hook.
inline constexpr DWORD PHONEHOOKSWITCHMODE_ONHOOK = 0x1;
inline constexpr DWORD PHONEHOOKSWITCHMODE_MIC = 0x2;
inline constexpr DWORD PHONEHOOKSWITCHMODE_SPEAKER = 0x4;
// Microphone and speaker both on has its own value; it is not PHONEHOOKSWITCHMODE_MIC |
// PHONEHOOKSWITCHMODE_SPEAKER, which would be 0x6.
inline constexpr DWORD PHONEHOOKSWITCHMODE_MICSPEAKER = 0x8;
inline constexpr DWORD PHONEHOOKSWITCHMODE_UNKNOWN = 0x10;

inline constexpr DWORD PHONESTATE_OTHER = 0x1;
inline constexpr DWORD PHONESTATE_CONNECTED = 0x2;
inline constexpr DWORD PHONESTATE_DISCONNECTED = 0x4;
inline constexpr DWORD PHONESTATE_OWNER = 0x8;
inline constexpr DWORD PHONESTATE_MONITORS = 0x10;
// The hook-switch state bits (0x200, 0x1000, 0x8000) don't follow from the device bits (0x1, 0x2,
// 0x4) by one common shift, so going from one to the other takes an explicit mapping.
inline constexpr DWORD PHONESTATE_HANDSETHOOKSWITCH = 0x200;
inline constexpr DWORD PHONESTATE_SPEAKERHOOKSWITCH = 0x1000;
inline constexpr DWORD PHONESTATE_HEADSETHOOKSWITCH = 0x8000;
inline constexpr DWORD PHONESTATE_REINIT = 0x200000;
// The low 24 bits, including positions that have no name in this list. A handler for phone states
// should therefore pass over bits it doesn't know.
inline constexpr DWORD PHONESTATE_ALL = 0xFFFFFF;

// ---- Records, version 1.4 layouts ---------------------------------------

struct LINEDIALPARAMS {
  // The times in this record are in milliseconds in the standard interface. It is embedded by
  // value in the larger records, so a fifth field would move whatever follows it there and break
  // their size checks.
  DWORD dwDialPause;
  DWORD dwDialSpeed;
  DWORD dwDigitDuration;
  DWORD dwWaitForDialtone;
};

struct LINEEXTENSIONID {
  DWORD dwExtensionID0;
  DWORD dwExtensionID1;
  DWORD dwExtensionID2;
  DWORD dwExtensionID3;
};
using PHONEEXTENSIONID = LINEEXTENSIONID;

// To read it, set dwTotalSize to the bytes allocated, at least 240, and call lineGetDevCaps. If
// dwNeededSize comes back larger than dwTotalSize, allocate that much, set dwTotalSize again and
// repeat the call.
struct LINEDEVCAPS {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwProviderInfoSize;
  DWORD dwProviderInfoOffset;
  DWORD dwSwitchInfoSize;
  DWORD dwSwitchInfoOffset;
  DWORD dwPermanentLineID;
  // A size and offset pair: the text starts dwLineNameOffset bytes from the start of the record,
  // not from this field. Text placed right after the fixed part has offset 240. When the size is 0
  // there is no text, and the offset shouldn't be followed.
  DWORD dwLineNameSize;
  DWORD dwLineNameOffset;
  DWORD dwStringFormat;
  DWORD dwAddressModes;
  DWORD dwNumAddresses;
  DWORD dwBearerModes;
  DWORD dwMaxRate;
  DWORD dwMediaModes;
  DWORD dwGenerateToneModes;
  DWORD dwGenerateToneMaxNumFreq;
  DWORD dwGenerateDigitModes;
  DWORD dwMonitorToneMaxNumFreq;
  DWORD dwMonitorToneMaxNumEntries;
  DWORD dwMonitorDigitModes;
  DWORD dwGatherDigitsMinTimeout;
  DWORD dwGatherDigitsMaxTimeout;
  DWORD dwMedCtlDigitMaxListSize;
  DWORD dwMedCtlMediaMaxListSize;
  DWORD dwMedCtlToneMaxListSize;
  DWORD dwMedCtlCallStateMaxListSize;
  DWORD dwDevCapFlags;
  DWORD dwMaxNumActiveCalls;
  DWORD dwAnswerMode;
  DWORD dwRingModes;
  // The set of LINEDEVSTATE_ bits the device can report, the sensible upper bound for what to ask
  // of lineSetStatusMessages.
  DWORD dwLineStates;
  DWORD dwUUIAcceptSize;
  DWORD dwUUIAnswerSize;
  DWORD dwUUIMakeCallSize;
  DWORD dwUUIDropSize;
  DWORD dwUUISendUserUserInfoSize;
  DWORD dwUUICallInfoSize;
  LINEDIALPARAMS MinDialParams;
  LINEDIALPARAMS MaxDialParams;
  LINEDIALPARAMS DefaultDialParams;
  DWORD dwNumTerminals;
  DWORD dwTerminalCapsSize;
  DWORD dwTerminalCapsOffset;
  DWORD dwTerminalTextEntrySize;
  DWORD dwTerminalTextSize;
  DWORD dwTerminalTextOffset;
  DWORD dwDevSpecificSize;
  DWORD dwDevSpecificOffset;
  DWORD dwLineFeatures;
};
// 48 DWORDs and three LINEDIALPARAMS of 16 bytes: 192 + 48 = 240. With members of 4 bytes there is
// no padding, so a field added, dropped or widened stops the build here instead of shifting
// offsets for code that relies on the layout.
static_assert(sizeof(LINEDEVCAPS) == 240);

// Describes one address on a line, where LINEDEVCAPS describes the line as a whole. It is filled
// by lineGetAddressCaps, with the same steps of sizing and asking again.
struct LINEADDRESSCAPS {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwLineDeviceID;
  DWORD dwAddressSize;
  DWORD dwAddressOffset;
  DWORD dwDevSpecificSize;
  DWORD dwDevSpecificOffset;
  DWORD dwAddressSharing;
  DWORD dwAddressStates;
  DWORD dwCallInfoStates;
  DWORD dwCallerIDFlags;
  DWORD dwCalledIDFlags;
  DWORD dwConnectedIDFlags;
  DWORD dwRedirectionIDFlags;
  DWORD dwRedirectingIDFlags;
  // The LINECALLSTATE_ bits a call on this address can go through, a set and not the state of any
  // one call.
  DWORD dwCallStates;
  DWORD dwDialToneModes;
  DWORD dwBusyModes;
  DWORD dwSpecialInfo;
  DWORD dwDisconnectModes;
  DWORD dwMaxNumActiveCalls;
  DWORD dwMaxNumOnHoldCalls;
  DWORD dwMaxNumOnHoldPendingCalls;
  DWORD dwMaxNumConference;
  DWORD dwMaxNumTransConf;
  DWORD dwAddrCapFlags;
  DWORD dwCallFeatures;
  DWORD dwRemoveFromConfCaps;
  DWORD dwRemoveFromConfState;
  DWORD dwTransferModes;
  DWORD dwParkModes;
  DWORD dwForwardModes;
  DWORD dwMaxForwardEntries;
  DWORD dwMaxSpecificEntries;
  DWORD dwMinFwdNumRings;
  DWORD dwMaxFwdNumRings;
  DWORD dwMaxCallCompletions;
  DWORD dwCallCompletionConds;
  DWORD dwCallCompletionModes;
  DWORD dwNumCompletionMessages;
  DWORD dwCompletionMsgTextEntrySize;
  DWORD dwCompletionMsgTextSize;
  DWORD dwCompletionMsgTextOffset;
  DWORD dwAddressFeatures;
};
// 45 DWORDs of 4 bytes make 180.
static_assert(sizeof(LINEADDRESSCAPS) == 180);

// A snapshot of one call as lineGetCallInfo found it; later changes are not written into it. Text
// is located by offsets instead of pointers, so the block stays readable when copied, provided the
// copy takes dwUsedSize bytes and not just sizeof.
struct LINECALLINFO {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  HLINE hLine;
  DWORD dwLineDeviceID;
  DWORD dwAddressID;
  DWORD dwBearerMode;
  DWORD dwRate;
  DWORD dwMediaMode;
  DWORD dwAppSpecific;
  DWORD dwCallID;
  DWORD dwRelatedCallID;
  DWORD dwCallParamFlags;
  // In the standard interface this is the set of states the call may report, not the state it is
  // in. Follow LINE_CALLSTATE for the current state.
  DWORD dwCallStates;
  DWORD dwMonitorDigitModes;
  DWORD dwMonitorMediaModes;
  LINEDIALPARAMS DialParams;
  DWORD dwOrigin;
  DWORD dwReason;
  DWORD dwCompletionID;
  DWORD dwNumOwners;
  DWORD dwNumMonitors;
  DWORD dwCountryCode;
  DWORD dwTrunk;
  // First of five party groups of the same shape: flags, then size and offset of the number, then
  // size and offset of the name. Each is 5 DWORDs, 20 bytes, which lets one routine read any of
  // them from its flags field on.
  DWORD dwCallerIDFlags;
  DWORD dwCallerIDSize;
  DWORD dwCallerIDOffset;
  DWORD dwCallerIDNameSize;
  DWORD dwCallerIDNameOffset;
  DWORD dwCalledIDFlags;
  DWORD dwCalledIDSize;
  DWORD dwCalledIDOffset;
  DWORD dwCalledIDNameSize;
  DWORD dwCalledIDNameOffset;
  DWORD dwConnectedIDFlags;
  DWORD dwConnectedIDSize;
  DWORD dwConnectedIDOffset;
  DWORD dwConnectedIDNameSize;
  DWORD dwConnectedIDNameOffset;
  // Easily confused with the group after it: the redirection party is the one the call was sent on
  // to, the redirecting party the one that sent it on.
  DWORD dwRedirectionIDFlags;
  DWORD dwRedirectionIDSize;
  DWORD dwRedirectionIDOffset;
  DWORD dwRedirectionIDNameSize;
  DWORD dwRedirectionIDNameOffset;
  DWORD dwRedirectingIDFlags;
  DWORD dwRedirectingIDSize;
  DWORD dwRedirectingIDOffset;
  DWORD dwRedirectingIDNameSize;
  DWORD dwRedirectingIDNameOffset;
  DWORD dwAppNameSize;
  DWORD dwAppNameOffset;
  DWORD dwDisplayableAddressSize;
  DWORD dwDisplayableAddressOffset;
  DWORD dwCalledPartySize;
  DWORD dwCalledPartyOffset;
  DWORD dwCommentSize;
  DWORD dwCommentOffset;
  DWORD dwDisplaySize;
  DWORD dwDisplayOffset;
  DWORD dwUserUserInfoSize;
  DWORD dwUserUserInfoOffset;
  DWORD dwHighLevelCompSize;
  DWORD dwHighLevelCompOffset;
  DWORD dwLowLevelCompSize;
  DWORD dwLowLevelCompOffset;
  DWORD dwChargingInfoSize;
  DWORD dwChargingInfoOffset;
  DWORD dwTerminalModesSize;
  DWORD dwTerminalModesOffset;
  DWORD dwDevSpecificSize;
  DWORD dwDevSpecificOffset;
};
// 70 DWORDs and one LINEDIALPARAMS: 280 + 16 = 296.
static_assert(sizeof(LINECALLINFO) == 296);

// Goes the other way from the records above: the caller fills it for lineMakeCall or lineOpen, so
// it has no needed or used size. dwTotalSize must cover the fixed 112 bytes and the variable data
// behind them, with offsets counted from the start of the record.
struct LINECALLPARAMS {
  DWORD dwTotalSize;
  DWORD dwBearerMode;
  DWORD dwMinRate;
  DWORD dwMaxRate;
  DWORD dwMediaMode;
  DWORD dwCallParamFlags;
  DWORD dwAddressMode;
  DWORD dwAddressID;
  LINEDIALPARAMS DialParams;
  DWORD dwOrigAddressSize;
  DWORD dwOrigAddressOffset;
  DWORD dwDisplayableAddressSize;
  DWORD dwDisplayableAddressOffset;
  DWORD dwCalledPartySize;
  DWORD dwCalledPartyOffset;
  DWORD dwCommentSize;
  DWORD dwCommentOffset;
  DWORD dwUserUserInfoSize;
  DWORD dwUserUserInfoOffset;
  DWORD dwHighLevelCompSize;
  DWORD dwHighLevelCompOffset;
  DWORD dwLowLevelCompSize;
  DWORD dwLowLevelCompOffset;
  DWORD dwDevSpecificSize;
  DWORD dwDevSpecificOffset;
};
// 24 DWORDs and one LINEDIALPARAMS: 96 + 16 = 112.
static_assert(sizeof(LINECALLPARAMS) == 112);

// A header for an answer of varying length, used by lineGetID. The data follows within the same
// block, so allocate more than the struct: a 4-byte device number behind the 24-byte header needs
// dwTotalSize of at least 28. Look at dwStringFormat before reading the data as text.
struct VARSTRING {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwStringFormat;
  DWORD dwStringSize;
  DWORD dwStringOffset;
};
static_assert(sizeof(VARSTRING) == 24);

struct PHONECAPS {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwProviderInfoSize;
  DWORD dwProviderInfoOffset;
  DWORD dwPhoneInfoSize;
  DWORD dwPhoneInfoOffset;
  DWORD dwPermanentPhoneID;
  DWORD dwPhoneNameSize;
  DWORD dwPhoneNameOffset;
  DWORD dwStringFormat;
  DWORD dwPhoneStates;
  DWORD dwHookSwitchDevs;
  DWORD dwHandsetHookSwitchModes;
  DWORD dwSpeakerHookSwitchModes;
  DWORD dwHeadsetHookSwitchModes;
  DWORD dwVolumeFlags;
  DWORD dwGainFlags;
  DWORD dwDisplayNumRows;
  DWORD dwDisplayNumColumns;
  DWORD dwNumRingModes;
  DWORD dwNumButtonLamps;
  // In the standard interface the button and lamp fields locate arrays of DWORDs with one entry
  // for each of the dwNumButtonLamps, so the sizes are in bytes: 12 buttons take 48.
  DWORD dwButtonModesSize;
  DWORD dwButtonModesOffset;
  DWORD dwButtonFunctionsSize;
  DWORD dwButtonFunctionsOffset;
  DWORD dwLampModesSize;
  DWORD dwLampModesOffset;
  DWORD dwNumSetData;
  DWORD dwSetDataSize;
  DWORD dwSetDataOffset;
  DWORD dwNumGetData;
  DWORD dwGetDataSize;
  DWORD dwGetDataOffset;
  DWORD dwDevSpecificSize;
  DWORD dwDevSpecificOffset;
};
// 36 DWORDs of 4 bytes make 144.
static_assert(sizeof(PHONECAPS) == 144);

// ---- Line functions -----------------------------------------------------

LONG lineInitialize(HLINEAPP* lphLineApp, HINSTANCE hInstance, LINECALLBACK lpfnCallback, const char* lpszAppName,
                    DWORD* lpdwNumDevs);
// Ends the session and also cancels the pending handle write of a lineMakeCall. HLINEAPP and
// HPHONEAPP are aliases of the same integer type, so the compiler accepts a phone session's handle
// here; keeping them apart is up to the caller.
LONG lineShutdown(HLINEAPP hLineApp);
// Comes before lineOpen and the capability queries, which take the version agreed here. The caller
// gives the range it can work with: a low of 0x00010003 and a high of 0x00010004 admits both
// versions the service speaks.
LONG lineNegotiateAPIVersion(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPILowVersion, DWORD dwAPIHighVersion,
                             DWORD* lpdwAPIVersion, LINEEXTENSIONID* lpExtensionID);
// dwCallbackInstance is handed back with the line's messages. When it carries an object's address,
// that object has to outlive the open line, because messages are delivered later from the message
// loop.
LONG lineOpen(HLINEAPP hLineApp, DWORD dwDeviceID, HLINE* lphLine, DWORD dwAPIVersion, DWORD dwExtVersion,
              CallbackInstance dwCallbackInstance, DWORD dwPrivileges, DWORD dwMediaModes,
              const LINECALLPARAMS* lpCallParams);
LONG lineClose(HLINE hLine);
LONG lineGetDevCaps(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPIVersion, DWORD dwExtVersion,
                    LINEDEVCAPS* lpLineDevCaps);
LONG lineGetAddressCaps(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAddressID, DWORD dwAPIVersion,
                        DWORD dwExtVersion, LINEADDRESSCAPS* lpAddressCaps);
// Each call sets the whole selection in the standard interface and doesn't add to the earlier one,
// so pass the union of the states wanted.
LONG lineSetStatusMessages(HLINE hLine, DWORD dwLineStates, DWORD dwAddressStates);
LONG lineGetCallInfo(HCALL hCall, LINECALLINFO* lpCallInfo);
// Links a line or call to another device class, for example the wave device that carries its
// audio. dwSelect decides which of the first three arguments counts, and the answer goes into the
// VARSTRING under the usual size rules.
LONG lineGetID(HLINE hLine, DWORD dwAddressID, HCALL hCall, DWORD dwSelect, VARSTRING* lpDeviceID,
               const char* lpszDeviceClass);

// lineMakeCall writes the new call's handle to *lphCall on the session's
// thread just before LINE_REPLY reports success, so the place must stay
// valid until then (or until the line or session is closed, which cancels
// the write).
LONG lineMakeCall(HLINE hLine, HCALL* lphCall, const char* lpszDestAddress, DWORD dwCountryCode,
                  const LINECALLPARAMS* lpCallParams);
// Takes an offered call without answering it: the call goes to
// LINECALLSTATE_ACCEPTED and, where the line has media before the answer
// (a SIP line: 183 Session Progress with its SDP answer), the line's wave
// devices carry its audio from then on. lineAnswer answers it later.
LONG lineAccept(HCALL hCall, const char* lpsUserUserInfo, DWORD dwSize);
// The user information is dwSize bytes, not text with a terminating zero. A positive return means
// only that the request was taken; LINE_REPLY brings its result and LINE_CALLSTATE the connected
// state, so audio work should wait for that state.
LONG lineAnswer(HCALL hCall, const char* lpsUserUserInfo, DWORD dwSize);
// Ends the call but not the handle. Release that separately with lineDeallocateCall, or the calls
// a client has finished with keep their handles.
LONG lineDrop(HCALL hCall, const char* lpsUserUserInfo, DWORD dwSize);
LONG lineHold(HCALL hCall);
LONG lineUnhold(HCALL hCall);
// Gives up the client's handle and doesn't hang up. In the standard interface a sole owner can't
// release a call that isn't idle yet, so the order is lineDrop, wait for LINECALLSTATE_IDLE, then
// this.
LONG lineDeallocateCall(HCALL hCall);
// The digits are still being sent when this returns; LINE_GENERATE tells when they are done.
// Dropping the call straight afterwards can cut the string short.
LONG lineGenerateDigits(HCALL hCall, DWORD dwDigitMode, const char* lpszDigits, DWORD dwDuration);
// dwDigitModes is a mask of LINEDIGITMODE_ bits, and in the standard interface 0 turns the
// monitoring off again.
LONG lineMonitorDigits(HCALL hCall, DWORD dwDigitModes);
LONG lineSetTerminal(HLINE hLine, DWORD dwAddressID, HCALL hCall, DWORD dwSelect, DWORD dwTerminalModes,
                     DWORD dwTerminalID, DWORD bEnable);
LONG lineSetCallPrivilege(HCALL hCall, DWORD dwCallPrivilege);
// In the standard interface a file name picks the receiving application directly and dwMediaMode
// is ignored; with a null name the media mode picks it.
LONG lineHandoff(HCALL hCall, const char* lpszFileName, DWORD dwMediaMode);

LONG lineTranslateDialog(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPIVersion, WindowHandle hwndOwner,
                         const char* lpszAddressIn);
LONG lineConfigDialog(DWORD dwDeviceID, WindowHandle hwndOwner, const char* lpszDeviceClass);
// Both buffers must hold 8 bytes: the codes are written with their
// terminating zero, at most 7 characters each.
LONG tapiGetLocationInfo(char* lpszCountryCode, char* lpszCityCode);

// ---- Phone functions ----------------------------------------------------

LONG phoneInitialize(HPHONEAPP* lphPhoneApp, HINSTANCE hInstance, PHONECALLBACK lpfnCallback,
                     const char* lpszAppName, DWORD* lpdwNumDevs);
// Ends a phone session only. Line sessions are started and ended on their own, so a client using
// both needs both shutdown calls.
LONG phoneShutdown(HPHONEAPP hPhoneApp);
LONG phoneNegotiateAPIVersion(HPHONEAPP hPhoneApp, DWORD dwDeviceID, DWORD dwAPILowVersion,
                              DWORD dwAPIHighVersion, DWORD* lpdwAPIVersion, PHONEEXTENSIONID* lpExtensionID);
// dwPrivilege takes PHONEPRIVILEGE_ values, not the call privileges lineOpen uses.
LONG phoneOpen(HPHONEAPP hPhoneApp, DWORD dwDeviceID, HPHONE* lphPhone, DWORD dwAPIVersion, DWORD dwExtVersion,
               CallbackInstance dwCallbackInstance, DWORD dwPrivilege);
LONG phoneClose(HPHONE hPhone);
LONG phoneGetDevCaps(HPHONEAPP hPhoneApp, DWORD dwDeviceID, DWORD dwAPIVersion, DWORD dwExtVersion,
                     PHONECAPS* lpPhoneCaps);
LONG phoneSetStatusMessages(HPHONE hPhone, DWORD dwPhoneStates, DWORD dwButtonModes, DWORD dwButtonStates);
// Takes a mask of devices but one mode for them. Hanging up the speaker alone is device 0x2 with
// mode 0x1; devices that need different modes take separate calls.
LONG phoneSetHookSwitch(HPHONE hPhone, DWORD dwHookSwitchDevs, DWORD dwHookSwitchMode);
// The hook-switch devices that are off hook (PHONEHOOKSWITCHDEV_ bits).
LONG phoneGetHookSwitch(HPHONE hPhone, DWORD* lpdwHookSwitchDevs);

}  // namespace corvane::platform

// cTapi, the telephony control: one line device and, independently, one
// phone device of the telephony service. Methods return at once with a
// result code (0, the service's negative code, a positive request
// identifier for an operation finished later, or LINEERR_INUSE from
// LineOpen); what happens on the line arrives as the ten events, raised
// synchronously from the service's callback on the thread that opened the
// line, so a handler may call the control again.
//
// Threads: the control belongs to the thread that created it, which runs
// the message loop its events come from. Called from any other thread, a
// method does nothing: one with a result code returns
// ctapi_code::kWrongThread, any other throws WrongThreadError;
// GetTapiStrError, which reads no state, answers from any thread. The
// destructor, which cannot refuse, aborts the program when run on another
// thread.
//
// Faults that the control meets in a method (an overflow, an index outside a
// buffer, a text that is not a number) are thrown as corvane::Error to the
// caller. The service's messages are handled in the callback entry points,
// which absorb every fault.
//
// Destruction: the host is expected to call DeInit first. The destructor in
// any case stops every message from reaching the control and ends each line
// and phone session the control started and has not ended.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "corvane/host.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/tapi.h"
#include "corvane/types.h"

namespace corvane {

enum LINECALLPRIVILEGE : std::int32_t {
  LINECALLPRIVILEGE_NONE = 1,
  LINECALLPRIVILEGE_MONITOR = 2,
  LINECALLPRIVILEGE_OWNER = 4,
};

enum LINEMEDIAMODE : std::int32_t {
  LINEMEDIAMODE_UNKNOWN = 2,
  LINEMEDIAMODE_INTERACTIVEVOICE = 4,
  LINEMEDIAMODE_AUTOMATEDVOICE = 8,
  LINEMEDIAMODE_DATAMODEM = 16,
  LINEMEDIAMODE_G3FAX = 32,
  LINEMEDIAMODE_TDD = 64,
  LINEMEDIAMODE_G4FAX = 128,
  LINEMEDIAMODE_DIGITALDATA = 256,
  LINEMEDIAMODE_TELETEX = 512,
  LINEMEDIAMODE_VIDEOTEX = 1024,
  LINEMEDIAMODE_TELEX = 2048,
  LINEMEDIAMODE_MIXED = 4096,
  LINEMEDIAMODE_ADSI = 8192,
};

enum LINECALLSELECT : std::int32_t {
  LINECALLSELECT_LINE = 1,
  LINECALLSELECT_ADDRESS = 2,
  LINECALLSELECT_CALL = 4,
};

enum LINETERMMODE : std::int32_t {
  LINETERMMODE_BUTTONS = 1,
  LINETERMMODE_LAMPS = 2,
  LINETERMMODE_DISPLAY = 4,
  LINETERMMODE_RINGER = 8,
  LINETERMMODE_HOOKSWITCH = 16,
  LINETERMMODE_MEDIATOLINE = 32,
  LINETERMMODE_MEDIAFROMLINE = 64,
  LINETERMMODE_MEDIABIDIRECT = 128,
};

// The control's own result codes. Besides these, LineOpen returns the
// service's LINEERR_INUSE when the control's line is open already. Every
// other negative result is the telephony service's own code (LINEERR_ from
// 0x80000001, PHONEERR_ from 0x90000001, both far below these) and a
// positive one the identifier of a request that ProcNumber completes.
namespace ctapi_code {
// The method was called on another thread than the control's own, the
// thread that created it, and did nothing. Methods that give no result
// code throw WrongThreadError with this number instead.
inline constexpr ResultCode kWrongThread = -301;
}  // namespace ctapi_code

// The service's codes (LINEERR_, PHONEERR_, TAPIERR_) by their own names,
// as corvane::LINEERR_INUSE and so on.
using namespace platform::result_codes;

// Scoped, because the wave control's InOut has members of the same names.
enum class DEVICECLASS : std::int32_t {
  WAVEIN = 1,
  WAVEOUT = 2,
  WAVEINOUT = 4,
  COMMDATA = 22,
};

enum PHONEHOOKSWITCHDEV : std::int32_t {
  PHONEHOOKSWITCHDEV_HANDSET = 1,
  PHONEHOOKSWITCHDEV_SPEAKER = 2,
  PHONEHOOKSWITCHDEV_HEADSET = 4,
};

enum PHONEHOOKSWITCHMODE : std::int32_t {
  PHONEHOOKSWITCHMODE_ONHOOK = 1,
  PHONEHOOKSWITCHMODE_MIC = 2,
  PHONEHOOKSWITCHMODE_SPEAKER = 4,
  PHONEHOOKSWITCHMODE_MICSPEAKER = 8,
  PHONEHOOKSWITCHMODE_UNKNOWN = 16,
};

// What a line device can do, as LineGetDevDetails reports it.
struct LineDevCap {
  CtlBool MediaUnknown = CtlFalse;
  CtlBool MediaInteractivevoice = CtlFalse;
  CtlBool MediaAutomatedvoice = CtlFalse;
  CtlBool MediaDatamodem = CtlFalse;
  CtlBool MediaG3fax = CtlFalse;
  CtlBool TapiCapability = CtlFalse;
  std::u16string DeviceName;
  std::int32_t MaxRate = 0;
  CtlBool Voice = CtlFalse;
  CtlBool MonitorDigits = CtlFalse;
  CtlBool GenerateDigits = CtlFalse;
};

// The control's events, in dispatch order. Handlers run synchronously on the
// thread that runs the control and may call the control again; every
// argument is passed by value or const reference.
struct cTapiEvents {
  std::function<void(std::int32_t ProcNumber, std::int32_t ResultNumber)> ProcNumber;
  std::function<void()> Dialing;
  std::function<void()> IncomingCall;
  std::function<void(std::int32_t RingNumber)> Ring;
  std::function<void()> Connected;
  std::function<void(const std::u16string& CallerName, const std::u16string& CallerNumber)> CallerID;
  std::function<void(const std::u16string& Digit)> MonitorDigit;
  std::function<void()> DoneGenerateDigits;
  std::function<void()> Disconnected;
  std::function<void()> Idle;
};

namespace mdlTapiSubClass {
struct Dispatch;
}

class cTapi {
 public:
  cTapi();
  ~cTapi();
  cTapi(const cTapi&) = delete;
  cTapi& operator=(const cTapi&) = delete;

  // The ten events; an empty handler is not raised.
  cTapiEvents Events;

  // ---- Methods, in the order of the interface ----
  std::u16string GetTapiStrError(std::int32_t ErrorNumber);
  std::u16string GetCountryCode();
  std::u16string GetCityCode();
  ResultCode DeInit();
  std::int32_t NumOfLines();
  ResultCode LineInitialize();
  ResultCode LineDrop();
  ResultCode LineAnswer();
  // Takes the offered call without answering it, where the line can carry
  // audio before the answer (a SIP line's early media): a request id, whose
  // ProcNumber says when the line's wave devices carry the call; LineAnswer
  // answers it later, LineDrop refuses it. No event marks the accepted
  // state.
  ResultCode LineAccept();
  ResultCode LineMakeCall(const std::u16string& Number);
  ResultCode LineOpenX(std::int32_t CallPrivilege, std::int32_t MediaMode);
  ResultCode LineOpen(LINECALLPRIVILEGE CallPrivilege, LINEMEDIAMODE MediaMode);
  ResultCode LineGenerateDigits(const std::u16string& Digits);
  ResultCode LineShutdown();
  ResultCode LineClose();
  std::u16string LineTranslateDialog();
  ResultCode LineConfigDialog(std::int32_t LineIndex);
  ResultCode LineMonitorDigits(CtlBool Status);
  void LineIndex(std::int32_t value);
  std::int32_t LineIndex() const;
  ResultCode LineGetDevDetailsTypes(CtlBool& MediaUnknown, CtlBool& MediaInteractivevoice,
                                    CtlBool& MediaAutomatedvoice, CtlBool& MediaDatamodem, CtlBool& MediaG3fax,
                                    CtlBool& TapiCapability);
  ResultCode LineGetDevDetailsProps(std::u16string& DeviceName, std::int32_t& MaxRate, CtlBool& Voice,
                                    CtlBool& MonitorDigits, CtlBool& GenerateDigits);
  ResultCode LineGetDevDetails(LineDevCap& DeviceType);
  std::int32_t lineGetIDX(std::int32_t lDeviceClass);
  std::int32_t lineGetID(DEVICECLASS lDeviceClass);
  CtlBool IsLineOpen() const;
  CtlBool LineIsConnected() const;
  ResultCode LineSetTerminalX(std::int32_t dwSelect, std::int32_t dwTerminalModes);
  ResultCode LineSetTerminal(LINECALLSELECT dwSelect, LINETERMMODE dwTerminalModes);
  ResultCode LineSetCallPrivilegeX(std::int32_t CallPrivilege);
  ResultCode LineSetCallPrivilege(LINECALLPRIVILEGE CallPrivilege);
  ResultCode lineHold();
  ResultCode lineUnhold();
  ResultCode LineHandoffX(const std::u16string& lpszFileName, std::int32_t dwMediaMode);
  ResultCode LineHandoff(const std::u16string& lpszFileName, LINEMEDIAMODE dwMediaMode);
  void PhoneIndex(std::int32_t value);
  std::int32_t PhoneIndex() const;
  ResultCode PhoneInitialize();
  std::int32_t NumOfPhones();
  ResultCode PhoneOpen();
  ResultCode PhoneClose();
  CtlBool IsPhoneOpen() const;
  ResultCode PhoneShutdown();
  ResultCode PhoneSetHookSwitchX(std::int32_t dwHookSwitchDevs, std::int32_t dwHookSwitchMode);
  ResultCode PhoneSetHookSwitch(PHONEHOOKSWITCHDEV dwHookSwitchDevs, PHONEHOOKSWITCHMODE dwHookSwitchMode);
  std::int16_t CloseOpenedHandle(std::int32_t lHandle);

  // ---- Appearance ----
  // Without a control container the picture is just its measures; a resize
  // makes the control 250 units smaller than its picture each way.
  void SetPictureSize(std::int32_t width, std::int32_t height);
  void Resize();
  std::int32_t Width() const;
  std::int32_t Height() const;

 private:
  friend struct mdlTapiSubClass::Dispatch;
  using DWORD = platform::DWORD;
  using LONG = platform::LONG;

  // Whether the caller runs on the control's own thread; the form for
  // methods without a result code throws WrongThreadError naming `method`.
  bool OnOwnThread() const;
  void RequireOwnThread(const char* method) const;

  void DispatchTapiMessage(DWORD hDevice, DWORD dwMsg, DWORD dwParam1, DWORD dwParam2, DWORD dwParam3);
  void OnCallState(DWORD call, DWORD state);
  void OnLineDevState(DWORD state, DWORD count);
  void ReadCallerID(DWORD call, std::u16string& number, std::u16string& name);
  static std::int16_t LoWordOf(std::int32_t value);
  // lineInitialize with the control's entry point; the device count goes to
  // g_NumLines. The phone form is the same for g_NumPhones.
  LONG StartLineSession(platform::HLINEAPP& app);
  LONG StartPhoneSession(platform::HPHONEAPP& app);
  void ForgetLineSession(platform::HLINEAPP app);
  void ForgetPhoneSession(platform::HPHONEAPP app);
  // Whether `app` is a session this control started and has not ended.
  static bool HoldsLiveSession(const std::vector<DWORD>& sessions, DWORD app);
  // The service steps of LineOpen and PhoneOpen, on handles of their own;
  // each handle is set once its step succeeded.
  struct LineOpening {
    platform::HLINEAPP app = 0;
    DWORD version = 0;
    bool negotiated = false;
    platform::HLINE line = 0;
  };
  LONG LineOpenSteps(DWORD privilege, DWORD media, LineOpening& opening);
  LONG PhoneOpenSteps(platform::HPHONEAPP& app, platform::HPHONE& phone);

  std::int32_t g_NumLines = 0;
  std::int32_t g_LineIndex = 0;
  platform::HLINEAPP g_hLineApp = 0;
  DWORD g_LineApiVersion = 0;
  platform::HLINE g_hLine = 0;
  CtlBool g_LineOpen = CtlFalse;
  platform::HCALL g_hCall = 0;
  CtlBool g_Connected = CtlFalse;
  std::u16string g_CallerNumber;
  std::u16string g_CallerName;
  platform::HPHONEAPP g_hPhoneApp = 0;
  platform::HPHONE g_hPhone = 0;
  std::int32_t g_PhoneIndex = 0;
  std::int32_t g_NumPhones = 0;
  CtlBool g_PhoneOpen = CtlFalse;

  // The value given to the service as callback instance: a number that the
  // entry points look up among the live controls, never an address.
  platform::CallbackInstance instance_;
  // The thread that created the control: the one all its methods run on.
  platform::ThreadId ownThread_ = platform::CurrentThreadId();
  // Sessions started and not yet ended, ended by the destructor.
  std::vector<platform::HLINEAPP> lineSessions_;
  std::vector<platform::HPHONEAPP> phoneSessions_;

  std::int32_t pictureWidth_ = 0;
  std::int32_t pictureHeight_ = 0;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
};

}  // namespace corvane

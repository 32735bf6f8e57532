// The interface between the telephony service's bookkeeping (sessions,
// handles, requests, message delivery) and a provider that owns the actual
// devices and calls. The simulated provider implements it today; a network
// provider can take its place without the service changing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "corvane/platform/tapi.h"

namespace corvane::platform::telephony {

// A call as the provider knows it: one per real call, whatever number of
// application handles the service gives out for it.
using ProviderCallId = std::uint32_t;
using RequestId = DWORD;

struct PartyId {
  DWORD flags = LINECALLPARTYID_UNKNOWN;
  std::string number;
  std::string name;
};

struct AddressDescription {
  std::string address;
  DWORD callerIDFlags = 0;
  DWORD callStates = 0;
  DWORD disconnectModes = 0;
  DWORD maxNumActiveCalls = 1;
  DWORD maxNumOnHoldCalls = 0;
  DWORD callFeatures = 0;
  DWORD addressFeatures = 0;
};

struct LineDescription {
  std::string name;
  std::string providerInfo;
  DWORD permanentId = 0;
  DWORD mediaModes = 0;
  DWORD bearerModes = 0;
  DWORD maxRate = 0;
  DWORD generateDigitModes = 0;
  DWORD monitorDigitModes = 0;
  DWORD lineStates = 0;
  DWORD numTerminals = 0;
  AddressDescription address;
};

struct PhoneDescription {
  std::string name;
  std::string providerInfo;
  DWORD permanentId = 0;
  DWORD phoneStates = 0;
  DWORD hookSwitchDevs = 0;
  DWORD handsetHookSwitchModes = 0;
  DWORD speakerHookSwitchModes = 0;
  DWORD headsetHookSwitchModes = 0;
};

// What a provider reports to the service. The service turns each report into
// messages for the sessions concerned.
class ProviderEvents {
 public:
  virtual ~ProviderEvents() = default;
  virtual void CallOffered(DWORD line, ProviderCallId call, const PartyId& caller, DWORD mediaModes) = 0;
  virtual void CallStateChanged(ProviderCallId call, DWORD state, DWORD mode) = 0;
  virtual void CallerIdChanged(ProviderCallId call, const PartyId& caller) = 0;
  virtual void LineRinging(DWORD line, ProviderCallId call) = 0;
  virtual void DigitDetected(ProviderCallId call, char digit, DWORD mode) = 0;
  virtual void DigitsGenerated(ProviderCallId call, DWORD termination) = 0;
  virtual void RequestCompleted(RequestId request, LONG result) = 0;
  virtual void HookSwitchChanged(DWORD phone, DWORD hookSwitchDev, DWORD mode) = 0;
};

// Requests the service passes on once it has checked handles, privileges,
// states and arguments. A request with a RequestId finishes later with
// RequestCompleted; a non-zero return refuses it at once.
class TelephonyProvider {
 public:
  virtual ~TelephonyProvider() = default;

  virtual DWORD LineCount() const = 0;
  virtual DWORD PhoneCount() const = 0;
  virtual LineDescription DescribeLine(DWORD line) const = 0;
  virtual PhoneDescription DescribePhone(DWORD phone) const = 0;
  // The identifier of a device of `deviceClass` that belongs to the line:
  // its bytes and their STRINGFORMAT_. A LINEERR_ code when there is none.
  virtual LONG LineDeviceId(DWORD line, std::string_view deviceClass, std::string& data, DWORD& format) const = 0;

  virtual LONG MakeCall(RequestId request, DWORD line, std::string_view address, ProviderCallId& call) = 0;
  virtual LONG Answer(RequestId request, ProviderCallId call) = 0;
  virtual LONG Drop(RequestId request, ProviderCallId call) = 0;
  virtual LONG Hold(RequestId request, ProviderCallId call) = 0;
  virtual LONG Unhold(RequestId request, ProviderCallId call) = 0;
  virtual LONG SetTerminal(RequestId request, DWORD line, DWORD terminalModes, DWORD terminalId, bool enable) = 0;
  // Starts sending the digits, cancelling a generation still running on
  // the call; DigitsGenerated reports the end. durationMs 0: the default.
  virtual LONG GenerateDigits(ProviderCallId call, DWORD digitMode, std::string_view digits, DWORD durationMs) = 0;
  // The service holds no handle on the idle call any more.
  virtual void ReleaseCall(ProviderCallId call) = 0;
  virtual LONG SetHookSwitch(RequestId request, DWORD phone, DWORD hookSwitchDevs, DWORD mode) = 0;
  // The hook-switch devices of the phone that are off hook.
  virtual DWORD OffHookDevices(DWORD phone) const = 0;

  // Location and dialogs. LocationInfo returns 0 or a LINEERR_ code.
  virtual LONG LocationInfo(std::string& countryCode, std::string& cityCode) const = 0;
  virtual LONG TranslateDialog(DWORD line, std::string_view addressIn) = 0;
  virtual LONG ConfigDialog(DWORD line, std::string_view deviceClass) = 0;
};

}  // namespace corvane::platform::telephony

// The interface between the telephony service's bookkeeping (sessions,
// handles, requests, message delivery) and a provider that owns the actual
// devices and calls. The embedded provider implements it; a network
// provider takes its place without the service changing.
//
// A provider has two sides. Signalling: the requests below, and the
// reports it makes through ProviderEvents. Media: for each line, the wave
// input and output devices that carry its calls' audio (LineMedia). The
// service registers every line's pair in the wave device table (rank
// kLineDevices, after the default devices) whenever a provider is
// installed or reports LineDevicesChanged, and lineGetID answers the
// "wave/in", "wave/out" and "wave/in/out" classes with the ids the pair
// got there. Bringing a line's media up and down as its calls connect,
// go on hold and end is the provider's own business, inside its backends.
//
// Installing a provider:
//   InstallTelephonyProvider([](ProviderEvents& events) {
//     return std::make_unique<MyProvider>(events, settings);
//   });
// The factory runs under the service's lock, and the provider's requests
// are made under it too; a provider reports from its own threads by
// taking TelephonyMutex() first or by posting the report
// to a thread's loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "corvane/platform/tapi.h"
#include "corvane/platform/wave_backend.h"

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
  // The provider's lines or their media devices changed: the service asks
  // LineMediaDevices again and rebuilds the wave device table.
  virtual void LineDevicesChanged() = 0;
};

// The audio devices of one line; either may be absent.
struct LineMedia {
  std::shared_ptr<WaveInBackend> waveIn;
  std::shared_ptr<WaveOutBackend> waveOut;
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
  // The media side: the line's wave devices, asked when the table is
  // built. The same backend objects should be returned each time.
  virtual LineMedia LineMediaDevices(DWORD line) const = 0;
  // The identifier of a device of any other `deviceClass` that belongs to
  // the line (the wave classes are the service's): its bytes and their
  // STRINGFORMAT_. A LINEERR_ code when there is none.
  virtual LONG LineDeviceId(DWORD line, std::string_view deviceClass, std::string& data, DWORD& format) const = 0;

  virtual LONG MakeCall(RequestId request, DWORD line, std::string_view address, ProviderCallId& call) = 0;
  // Takes an offered call before answering it (lineAccept); a provider
  // without media before the answer refuses it.
  virtual LONG Accept(RequestId, ProviderCallId) { return LINEERR_OPERATIONUNAVAIL; }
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

  // Whether calls dropped on the calling thread still wait for their far
  // ends to confirm the hang-up, which running this thread's loop brings
  // about. A provider whose hang-ups finish at once has none.
  virtual bool HangupsPending() const { return false; }
};

using ProviderFactory = std::function<std::unique_ptr<TelephonyProvider>(ProviderEvents& events)>;

// Replaces the installed provider with the factory's (its calls and
// pending requests go with the old one; sessions and open lines stay).
void InstallTelephonyProvider(const ProviderFactory& make);
// The provider installed at start and after a platform reset. The embedded
// platform sets its own at load time.
void SetDefaultTelephonyProvider(ProviderFactory make);
// The installed provider, for a backend that reaches its own provider
// object (dynamic_cast); call under TelephonyMutex().
TelephonyProvider& InstalledTelephonyProvider();

// The one lock of the telephony service. Recursive; a provider's timed
// work takes it before touching its state or reporting.
std::recursive_mutex& TelephonyMutex();

}  // namespace corvane::platform::telephony

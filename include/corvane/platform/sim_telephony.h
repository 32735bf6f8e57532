// The simulated telephony provider of the embedded platform: configurable
// line and phone devices, a dialing location, the answers of the two
// dialogs, and a far end that drives calls on a line.
//
// A host gets the default configuration (one voice line, device 0, and one
// phone, device 0) without any set-up. Far-end steps are timed events on the
// platform clock, scheduled on the calling thread: a host runs them in real
// time from its message loop, a test in virtual time with RunFor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "corvane/platform/clock.h"
#include "corvane/platform/tapi.h"

namespace corvane::platform::sim {

struct SimAddressConfig {
  std::string address = "100";
  DWORD callerIDFlags = LINECALLPARTYID_BLOCKED | LINECALLPARTYID_OUTOFAREA | LINECALLPARTYID_NAME |
                        LINECALLPARTYID_ADDRESS | LINECALLPARTYID_UNKNOWN | LINECALLPARTYID_UNAVAIL;
  DWORD callStates = LINECALLSTATE_IDLE | LINECALLSTATE_OFFERING | LINECALLSTATE_ACCEPTED |
                     LINECALLSTATE_DIALTONE | LINECALLSTATE_DIALING | LINECALLSTATE_RINGBACK |
                     LINECALLSTATE_BUSY | LINECALLSTATE_CONNECTED | LINECALLSTATE_PROCEEDING |
                     LINECALLSTATE_ONHOLD | LINECALLSTATE_DISCONNECTED;
  DWORD disconnectModes = LINEDISCONNECTMODE_NORMAL | LINEDISCONNECTMODE_UNKNOWN | LINEDISCONNECTMODE_REJECT |
                          LINEDISCONNECTMODE_BUSY | LINEDISCONNECTMODE_NOANSWER;
  DWORD maxNumActiveCalls = 1;
  DWORD maxNumOnHoldCalls = 1;
  DWORD callFeatures = 0;
  DWORD addressFeatures = 0;
};

// How the far end treats a call the host places, when no script step says
// otherwise: dialing, then proceeding, then the outcome.
struct SimOutgoingCourse {
  enum class Outcome { kAnswer, kBusy, kReject, kNoAnswer };
  Outcome outcome = Outcome::kAnswer;
  Duration dialingAfter = std::chrono::milliseconds(100);
  Duration proceedingAfter = std::chrono::milliseconds(300);
  Duration outcomeAfter = std::chrono::milliseconds(1000);
  // False: the call waits in dialing for far-end steps (FarEnd::Dialing,
  // Proceeding, Answer, Reject).
  bool automatic = true;
};

struct SimLineConfig {
  std::string name = "Corvane Simulated Line";
  std::string providerInfo = "Corvane simulated telephony";
  DWORD mediaModes = LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_AUTOMATEDVOICE;
  // Media modes an offered call carries unless the far end says otherwise.
  DWORD offeredMediaModes = LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_AUTOMATEDVOICE;
  DWORD bearerModes = LINEBEARERMODE_VOICE;
  DWORD maxRate = 64000;
  DWORD monitorDigitModes = LINEDIGITMODE_DTMF | LINEDIGITMODE_DTMFEND;
  DWORD generateDigitModes = LINEDIGITMODE_DTMF;
  DWORD lineStates = LINEDEVSTATE_OTHER | LINEDEVSTATE_RINGING | LINEDEVSTATE_CONNECTED |
                     LINEDEVSTATE_DISCONNECTED | LINEDEVSTATE_INSERVICE | LINEDEVSTATE_OUTOFSERVICE |
                     LINEDEVSTATE_OPEN | LINEDEVSTATE_CLOSE | LINEDEVSTATE_NUMCALLS | LINEDEVSTATE_REINIT;
  DWORD numTerminals = 3;
  SimAddressConfig address;
  // Whether the line has its wave devices (one output, one input, carrying
  // its calls' audio; see sim_audio.h). lineGetID reports the ids they got
  // in the wave device table.
  bool waveInDevice = true;
  bool waveOutDevice = true;
  // Identifiers that lineGetID reports; none means the line has no such
  // device.
  std::optional<DWORD> phoneId = 0;
  std::optional<std::string> portName = "COM3";
  SimOutgoingCourse outgoing;
  // How much of what the host plays the far end keeps for
  // FarEndReceivedAudio (sim_audio.h), counted from the start of what it
  // heard; FarEndReceivedBytes counts everything all the same. Unlimited
  // by default; a host running many long calls caps it so that each line's
  // memory stays bounded.
  std::size_t farEndKeepsBytes = static_cast<std::size_t>(-1);
  // How long the provider takes to finish a request (answer, drop, hold...).
  Duration requestLatency = std::chrono::milliseconds(20);
  // How long one generated digit and the gap after it last, when the
  // caller asks for the default duration.
  Duration digitDuration = std::chrono::milliseconds(80);
};

struct SimPhoneConfig {
  std::string name = "Corvane Simulated Phone";
  std::string providerInfo = "Corvane simulated telephony";
  DWORD phoneStates = PHONESTATE_OTHER | PHONESTATE_CONNECTED | PHONESTATE_DISCONNECTED | PHONESTATE_OWNER |
                      PHONESTATE_MONITORS | PHONESTATE_HANDSETHOOKSWITCH | PHONESTATE_SPEAKERHOOKSWITCH |
                      PHONESTATE_REINIT;
  DWORD hookSwitchDevs = PHONEHOOKSWITCHDEV_HANDSET | PHONEHOOKSWITCHDEV_SPEAKER;
  DWORD handsetHookSwitchModes = PHONEHOOKSWITCHMODE_ONHOOK | PHONEHOOKSWITCHMODE_MICSPEAKER;
  DWORD speakerHookSwitchModes = PHONEHOOKSWITCHMODE_ONHOOK | PHONEHOOKSWITCHMODE_MIC |
                                 PHONEHOOKSWITCHMODE_SPEAKER | PHONEHOOKSWITCHMODE_MICSPEAKER;
  DWORD headsetHookSwitchModes = 0;
  Duration requestLatency = std::chrono::milliseconds(20);
};

struct SimLocation {
  // Present: tapiGetLocationInfo answers with these (at most 7 characters
  // each are kept). Not configured: it fails with TAPIERR_REQUESTFAILED,
  // as a service without a dialing location does.
  bool configured = true;
  std::string countryCode = "1";
  std::string cityCode = "425";
};

struct SimDialogs {
  // What the dialogs answer once they are closed, for a valid request.
  LONG translateDialogResult = 0;
  LONG configDialogResult = 0;
};

// The number of simulated lines is the size of `lines`: each line brings
// its own wave devices and far end.
struct SimTelephonyConfig {
  std::vector<SimLineConfig> lines{SimLineConfig{}};
  // A configuration of `count` lines with the default settings.
  static SimTelephonyConfig WithLines(std::size_t count) {
    SimTelephonyConfig config;
    config.lines.assign(count, SimLineConfig{});
    return config;
  }
  std::vector<SimPhoneConfig> phones{SimPhoneConfig{}};
  SimLocation location;
  SimDialogs dialogs;
};

// Installs the simulated provider with this configuration, in place of
// whichever provider was installed. Sessions already started keep the
// device count they were told; the old provider's calls and far-end
// handlers are dropped, its lines' audio goes down, and the wave device
// table is rebuilt with the new lines' devices. A platform reset restores
// the default.
void ConfigureSimTelephony(const SimTelephonyConfig& config);
SimTelephonyConfig CurrentSimTelephonyConfig();

// What the dialogs were asked, for hosts and tests that want to check.
struct SimDialogRecord {
  int translateShown = 0;
  int configShown = 0;
  DWORD lastConfigDevice = 0;
  std::string lastConfigClass;
};
SimDialogRecord SimDialogHistory();

// The hook-switch mode the simulated phone's device is in now
// (PHONEHOOKSWITCHMODE_ONHOOK at start).
DWORD SimHookSwitchMode(DWORD phoneDeviceId, DWORD hookSwitchDev);

// A call as the far end knows it. 0 means the line's newest call that is not
// yet idle at the moment the step runs.
using FarCallId = std::uint32_t;
inline constexpr FarCallId kNewestCall = 0;

struct CallerInfo {
  DWORD flags = LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME;
  std::string number;
  std::string name;
};

// The far end of one simulated line. While another provider is installed,
// its steps do nothing and its queries answer as for no call.
class FarEnd {
 public:
  explicit FarEnd(DWORD lineDeviceId);

  DWORD line() const { return line_; }

  // Offers an incoming call at `at`; the id names it in later steps. The
  // caller identification follows the offer as a call-information
  // message, as a line delivers it. mediaModes 0: the line's
  // offeredMediaModes.
  FarCallId OfferCall(TimePoint at, const CallerInfo& caller, DWORD mediaModes = 0) const;
  // One ring of the line; the service counts the rings of the offered call.
  void Ring(TimePoint at, FarCallId call = kNewestCall) const;
  // New caller identification for the call (LINE_CALLINFO follows).
  void ChangeCallerInfo(TimePoint at, const CallerInfo& caller, FarCallId call = kNewestCall) const;
  // Steps of a call the host placed.
  void Dialing(TimePoint at, FarCallId call = kNewestCall) const;
  void Proceeding(TimePoint at, FarCallId call = kNewestCall) const;
  void Answer(TimePoint at, FarCallId call = kNewestCall) const;
  // busy: the call goes busy; otherwise it is disconnected as rejected.
  void Reject(TimePoint at, bool busy, FarCallId call = kNewestCall) const;
  // The far end hangs up: the call is disconnected (normal).
  void HangUp(TimePoint at, FarCallId call = kNewestCall) const;
  // A touch-tone digit from the far end (0-9, A-D, * or #).
  void PressDigit(TimePoint at, char digit, FarCallId call = kNewestCall) const;
  // Presses each digit of `digits`, `gap` apart, starting at `at`.
  void PressDigits(TimePoint at, std::string_view digits, Duration gap, FarCallId call = kNewestCall) const;

  // The digits the host generated on the call so far, in order.
  std::string ReceivedDigits(FarCallId call = kNewestCall) const;
  // The call's state as the service last reported it (0 for none).
  DWORD CallState(FarCallId call = kNewestCall) const;
  // The number the host dialed, for a call it placed.
  std::string DialedNumber(FarCallId call = kNewestCall) const;
  // Whether a call on the line carries audio now (it is connected).
  bool AudioConnected() const;

  // Notifications for scripts that react to the host: a call placed by
  // the host on this line, a digit it generated. Called on the thread that
  // made the request, outside any service call.
  void OnOutgoingCall(std::function<void(FarCallId, const std::string& number)> handler) const;
  void OnDigitReceived(std::function<void(FarCallId, char digit)> handler) const;

 private:
  DWORD line_;
};

}  // namespace corvane::platform::sim

// The simulated provider: the lines and phones of a SimTelephonyConfig (one
// SimLine object per line, with its wave devices), the far end's calls on
// them, and the course the provider gives each request. Its timed work runs
// as platform events on the thread that caused it. This class is the
// provider role; the far end's steps, which a script drives, are the
// FarEndEngine's (far_end_engine.h).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corvane/platform/sim_telephony.h"
#include "platform/sim/telephony/sim_line.h"
#include "platform/telephony/provider.h"

namespace corvane::platform::telephony {

class SimProvider final : public TelephonyProvider {
 public:
  SimProvider(ProviderEvents& events, sim::SimTelephonyConfig config);
  ~SimProvider() override;

  const sim::SimTelephonyConfig& config() const { return config_; }
  sim::SimDialogRecord dialogs() const { return dialogs_; }
  // nullptr for a line past the last.
  simline::SimLine* Line(DWORD line);

  // Unique across providers, so a step left from an earlier one never
  // names a call of the current one.
  static sim::FarCallId ReserveCall();
  DWORD HookSwitchMode(DWORD phone, DWORD dev) const;

  // TelephonyProvider.
  DWORD LineCount() const override;
  DWORD PhoneCount() const override;
  LineDescription DescribeLine(DWORD line) const override;
  PhoneDescription DescribePhone(DWORD phone) const override;
  LineMedia LineMediaDevices(DWORD line) const override;
  LONG LineDeviceId(DWORD line, std::string_view deviceClass, std::string& data, DWORD& format) const override;
  LONG MakeCall(RequestId request, DWORD line, std::string_view address, ProviderCallId& call) override;
  LONG Answer(RequestId request, ProviderCallId call) override;
  LONG Drop(RequestId request, ProviderCallId call) override;
  LONG Hold(RequestId request, ProviderCallId call) override;
  LONG Unhold(RequestId request, ProviderCallId call) override;
  LONG SetTerminal(RequestId request, DWORD line, DWORD terminalModes, DWORD terminalId, bool enable) override;
  LONG GenerateDigits(ProviderCallId call, DWORD digitMode, std::string_view digits, DWORD durationMs) override;
  void ReleaseCall(ProviderCallId call) override;
  LONG SetHookSwitch(RequestId request, DWORD phone, DWORD hookSwitchDevs, DWORD mode) override;
  DWORD OffHookDevices(DWORD phone) const override;
  LONG LocationInfo(std::string& countryCode, std::string& cityCode) const override;
  LONG TranslateDialog(DWORD line, std::string_view addressIn) override;
  LONG ConfigDialog(DWORD line, std::string_view deviceClass) override;

 private:
  // The far end acts on the calls and lines directly.
  friend class FarEndEngine;

  struct SimCall {
    ProviderCallId id = 0;
    DWORD line = 0;
    DWORD state = 0;
    bool outbound = false;
    bool released = false;
    std::string dialed;
    std::string received;
    // Bumped whenever a digit generation starts or is cancelled, so the
    // steps of an older one stop.
    std::uint32_t generation = 0;
  };

  // A new call on a line, in its line's list too.
  SimCall& AddCall(ProviderCallId id, DWORD line);
  SimCall* Find(DWORD line, sim::FarCallId id);
  const SimCall* Find(DWORD line, sim::FarCallId id) const;
  void SetState(ProviderCallId call, DWORD state, DWORD mode);
  // Drops the line's released idle calls but its newest, so a line that
  // takes call after call keeps a bounded record.
  void ForgetEndedCalls(DWORD line);
  // Media up while a call on the line is connected, down otherwise.
  void UpdateLineAudio(DWORD line);
  // Runs fn after `delay` on the calling thread, unless this provider has
  // been replaced by then.
  void After(Duration delay, std::function<void(SimProvider&)> fn);
  void FinishRequest(RequestId request, Duration latency, std::function<void(SimProvider&)> then);
  void StartOutgoingCourse(ProviderCallId call);
  Duration LineLatency(DWORD line) const;

  ProviderEvents& events_;
  sim::SimTelephonyConfig config_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<std::unique_ptr<simline::SimLine>> lines_;
  std::map<ProviderCallId, SimCall> calls_;
  std::map<std::pair<DWORD, DWORD>, DWORD> hookSwitch_;
  sim::SimDialogRecord dialogs_;
};

// The installed simulated provider, or nullptr while another provider is
// installed. Call under TelephonyMutex().
SimProvider* InstalledSimProvider();

}  // namespace corvane::platform::telephony

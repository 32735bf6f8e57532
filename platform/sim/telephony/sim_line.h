// One simulated line, made once per configured line by the simulated
// provider: its configuration, its audio (what its two wave devices carry)
// and the far end's handlers for what the host does on it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvane/platform/sim_telephony.h"
#include "platform/sim/telephony/sim_line_audio.h"
#include "platform/telephony/provider.h"

namespace corvane::platform::simline {

class SimLine {
 public:
  SimLine(DWORD index, sim::SimLineConfig config);

  DWORD index() const { return index_; }
  const sim::SimLineConfig& config() const { return config_; }
  LineAudio& audio() { return *audio_; }
  // The line's wave devices (each absent when the configuration says so).
  const telephony::LineMedia& media() const { return media_; }

  // The far end's script handlers: a call the host placed, a digit it
  // generated.
  std::function<void(sim::FarCallId, const std::string&)> onOutgoingCall;
  std::function<void(sim::FarCallId, char)> onDigitReceived;

  // The provider's calls on this line, oldest (lowest id) first, and how
  // many of them are connected now.
  std::vector<telephony::ProviderCallId> calls;
  int connectedCalls = 0;

 private:
  DWORD index_;
  sim::SimLineConfig config_;
  std::shared_ptr<LineAudio> audio_;
  telephony::LineMedia media_;
};

}  // namespace corvane::platform::simline

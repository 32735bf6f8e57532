/*
 * Builds one simulated line around a single audio object, which its wave input and output share,
 * each made only if configured.
 */
#include "platform/sim/telephony/sim_line.h"

#include "platform/sim/telephony/sim_line_devices.h"

namespace corvane::platform::simline {

SimLine::SimLine(DWORD index, sim::SimLineConfig config)
    : index_(index), config_(std::move(config)), audio_(std::make_shared<LineAudio>(config_.farEndKeepsBytes)) {
  if (config_.waveInDevice) media_.waveIn = MakeLineInput(index_, audio_);
  if (config_.waveOutDevice) media_.waveOut = MakeLineOutput(index_, audio_);
}

}  // namespace corvane::platform::simline

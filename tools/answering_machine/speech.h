// Spoken words for the answering machine: the greeting and the callers'
// messages, synthesized in-process by the espeak-ng library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/wav_file.h"

namespace corvane::tools::am {

struct Voice {
  std::string name = "en";  // an espeak-ng voice, with an optional +variant ("en-us+f3")
  int wordsPerMinute = 175;
  int pitch = 50;  // 0 to 100
};

// The words spoken by `voice`, as 16-bit mono PCM at the synthesizer's own
// rate, with the silence before and after the words trimmed. nullopt with a
// reason in `error` when the synthesizer cannot be started or the voice is
// unknown.
std::optional<Audio> Speak(const std::string& words, const Voice& voice, std::string* error = nullptr);

// Releases the synthesizer (it is started on first use).
void StopSpeech();

}  // namespace corvane::tools::am

/*
 * Turns words into 16-bit audio with espeak-ng. Speak starts the library on first use, sets the
 * voice, gathers the samples through the Collect callback and trims the quiet ends. The library
 * and g_rate are shared by the whole process without a lock, so calls must not overlap.
 */
#include "tools/answering_machine/speech.h"

#include <espeak-ng/speak_lib.h>

#include <cstdlib>
#include <vector>

namespace corvane::tools::am {

namespace {

int g_rate = 0;  // samples per second once started, -1 when the start failed

struct Collected {
  std::vector<std::int16_t> samples;
};

// user_data is the sink Speak passes to espeak_Synth; the library marks the end with a null `wav`.
int Collect(short* wav, int count, espeak_EVENT* events) {
  auto* sink = static_cast<Collected*>(events ? events->user_data : nullptr);
  if (sink && wav && count > 0) sink->samples.insert(sink->samples.end(), wav, wav + count);
  return 0;  // go on
}

bool Start(std::string* error) {
  if (g_rate == 0) {
    // Synchronous: the words come back through the callback before
    // espeak_Synth returns; nothing plays on a sound card.
    g_rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    // A failed start is kept as -1 and not tried again until StopSpeech resets it.
    if (g_rate <= 0) g_rate = -1;
    else espeak_SetSynthCallback(Collect);
  }
  if (g_rate < 0 && error) *error = "the espeak-ng speech synthesizer could not start (is espeak-ng-data installed?)";
  return g_rate > 0;
}

void Trim(std::vector<std::int16_t>& s) {
  constexpr int kQuiet = 64;
  // Only the ends are cut: 10, 100, -5, 80, 3 becomes 100, -5, 80. All-quiet input becomes empty.
  std::size_t first = 0, last = s.size();
  while (first < last && std::abs(s[first]) < kQuiet) ++first;
  while (last > first && std::abs(s[last - 1]) < kQuiet) --last;
  s = std::vector<std::int16_t>(s.begin() + static_cast<std::ptrdiff_t>(first),
                                s.begin() + static_cast<std::ptrdiff_t>(last));
}

}  // namespace

std::optional<Audio> Speak(const std::string& words, const Voice& voice, std::string* error) {
  if (!Start(error)) return std::nullopt;
  if (espeak_SetVoiceByName(voice.name.c_str()) != EE_OK) {
    if (error) *error = "espeak-ng has no voice \"" + voice.name + "\"";
    return std::nullopt;
  }
  // The final 0 makes the value absolute, not relative to the current one.
  espeak_SetParameter(espeakRATE, voice.wordsPerMinute, 0);
  espeak_SetParameter(espeakPITCH, voice.pitch, 0);
  Collected sink;
  // The size counts the terminating zero.
  const espeak_ERROR r = espeak_Synth(words.c_str(), words.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                                      nullptr, &sink);
  espeak_Synchronize();
  if (r != EE_OK || sink.samples.empty()) {
    if (error) *error = "espeak-ng could not speak the words (error " + std::to_string(r) + ")";
    return std::nullopt;
  }
  Trim(sink.samples);
  return Pcm16(static_cast<std::uint32_t>(g_rate), sink.samples);
}

void StopSpeech() {
  if (g_rate > 0) espeak_Terminate();
  g_rate = 0;
}

}  // namespace corvane::tools::am

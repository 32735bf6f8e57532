// Spoken prompts kept as WAV files in a cache folder, one file per text
// and voice: spoken once by espeak-ng, then reused by every later run. The
// files hold the line's format (8 kHz 16-bit mono), so announcements are
// put together from them without converting anything during a call.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/answering_machine/speech.h"

namespace corvane::tools::am {

// $XDG_CACHE_HOME/corvane/prompts, else ~/.cache/corvane/prompts; empty
// when neither variable is set.
std::string DefaultPromptCacheDir();

class PromptCache {
 public:
  PromptCache(std::string dir, Voice voice) : dir_(std::move(dir)), voice_(std::move(voice)) {}

  const std::string& dir() const { return dir_; }

  // The cache file's path for `text` in this voice (whether made yet or not).
  std::string PathOf(const std::string& text) const;

  // Creates the folder and makes every text that has no valid file yet.
  // False with the reason on the first that fails.
  bool Prepare(const std::vector<std::string>& texts, std::string* error);

  // The samples of `text` (made first when missing); nullopt with a reason.
  std::optional<std::vector<std::int16_t>> Samples(const std::string& text, std::string* error);

  // An announcement: the prompts of `texts` one after another with a short
  // gap between them, `kBeep` standing for `beep`. A prompt that cannot be
  // made is left out and named in `missing`.
  std::vector<std::int16_t> Compose(const std::vector<std::string>& texts, const std::string& kBeep,
                                    const std::vector<std::int16_t>& beep, std::string* missing);

  // Texts this object had to speak (the others came from the folder).
  int Spoken() const { return spoken_; }

 private:
  std::string dir_;
  Voice voice_;
  std::map<std::string, std::vector<std::int16_t>> loaded_;
  int spoken_ = 0;
};

}  // namespace corvane::tools::am

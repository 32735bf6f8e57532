/*
 * Turns texts into samples in the line's format, looking first in memory, then in the cache
 * folder, and running the synthesizer only when both miss. Prepare and Compose both go through
 * Samples, so it alone fills loaded_ and writes the files; a Prepare beforehand lets Compose work
 * from memory. File names are hashes of text and voice, which lets separate runs find each other's
 * prompts without an index.
 */
#include "tools/answering_machine/prompt_cache.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "corvane/platform/sim_audio.h"
#include "tools/wav_file.h"

namespace corvane::tools::am {

namespace fs = std::filesystem;

namespace {

// Bumped when the way prompts are made changes, so old files are not reused.
constexpr const char* kMakeVersion = "1";

// FNV-1a gives the same value in every run, which names on disk need and std::hash does not
// promise.
std::uint64_t Fnv1a(const std::string& bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

bool IsLineFormat(const Audio& a) { return SameFormat(a.format, platform::sim::LineAudioFormat()); }

}  // namespace

// A relative value is passed over like an unset one, so an XDG_CACHE_HOME of "cache" falls through
// to HOME.
std::string DefaultPromptCacheDir() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return std::string(xdg) + "/corvane/prompts";
  if (const char* home = std::getenv("HOME"); home && *home == '/') return std::string(home) + "/.cache/corvane/prompts";
  return {};
}

std::string PromptCache::PathOf(const std::string& text) const {
  // The NULs keep the fields apart: without them voice "en1" at 85 words and voice "en" at 185
  // would both run together as "en185" and could share a file.
  const std::string key = std::string(kMakeVersion) + '\0' + voice_.name + '\0' + std::to_string(voice_.wordsPerMinute) +
                          '\0' + std::to_string(voice_.pitch) + '\0' + text;
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.wav", static_cast<unsigned long long>(Fnv1a(key)));
  return dir_ + "/" + name;
}

std::optional<std::vector<std::int16_t>> PromptCache::Samples(const std::string& text, std::string* error) {
  if (auto it = loaded_.find(text); it != loaded_.end()) return it->second;
  const std::string path = PathOf(text);
  // A file that is unreadable, in another format or empty counts as a miss, and the rename below
  // replaces it.
  if (std::optional<Audio> cached = ReadWav(path); cached && IsLineFormat(*cached) && !cached->bytes.empty())
    return loaded_[text] = Samples16(*cached);
  // Not there, or not a whole prompt: speak it and put it in place in one
  // step, so a run reading the folder at the same time never sees half.
  std::optional<Audio> spoken = Speak(text, voice_, error);
  if (!spoken) return std::nullopt;
  std::optional<Audio> onLine = Convert(*spoken, platform::sim::LineAudioFormat(), error);
  if (!onLine) return std::nullopt;
  ++spoken_;
  // The temporary file sits in the same folder because rename cannot cross filesystems; the
  // process id keeps two runs making the same prompt from writing into one file.
  const std::string part = dir_ + "/." + fs::path(path).filename().string() + "." + std::to_string(::getpid()) + ".tmp";
  std::error_code ec;
  fs::create_directories(dir_, ec);
  if (ResultCode r = WriteWav(part, *onLine)) {
    if (error) *error = "cannot write " + part + " (error " + std::to_string(r) + ")";
    return std::nullopt;
  }
  fs::rename(part, path, ec);
  if (ec) {
    fs::remove(part, ec);
    if (error) *error = "cannot put the prompt in place as " + path;
    return std::nullopt;
  }
  return loaded_[text] = Samples16(*onLine);
}

std::vector<std::int16_t> PromptCache::Compose(const std::vector<std::string>& texts, const std::string& kBeep,
                                               const std::vector<std::int16_t>& beep, std::string* missing) {
  constexpr std::size_t kGapSamples = 400;  // 50 ms at the line's rate
  std::vector<std::int16_t> all;
  for (const std::string& t : texts) {
    // Tests the samples so far rather than the position in the list, so no silence opens the
    // announcement even when its first prompt could not be made.
    if (!all.empty()) all.insert(all.end(), kGapSamples, 0);
    if (t == kBeep) {
      all.insert(all.end(), beep.begin(), beep.end());
      continue;
    }
    std::string why;
    const auto samples = Samples(t, &why);
    if (!samples) {
      if (missing) *missing += (missing->empty() ? "" : "; ") + ("\"" + t + "\": " + why);
      continue;
    }
    all.insert(all.end(), samples->begin(), samples->end());
  }
  return all;
}

bool PromptCache::Prepare(const std::vector<std::string>& texts, std::string* error) {
  std::error_code ec;
  fs::create_directories(dir_, ec);
  if (ec) {
    if (error) *error = "cannot make the prompt cache folder " + dir_ + ": " + ec.message();
    return false;
  }
  for (const std::string& t : texts) {
    std::string why;
    if (!Samples(t, &why)) {
      if (error) *error = "prompt \"" + t + "\": " + why;
      return false;
    }
  }
  return true;
}

}  // namespace corvane::tools::am

// The prompt every call plays, and the temporary folder the run keeps its
// files in (the prompt and the recordings), removed with everything in it
// when the run ends.
#pragma once

#include <cstdint>
#include <string>

namespace corvane::bench {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct PromptFormat {
  std::uint32_t rate = 8000;
  std::uint16_t channels = 1;
};

// Writes `seconds` of a soft two-tone prompt, 16-bit PCM, as a canonical
// RIFF/WAVE file. Returns the bytes of its data chunk, or 0 on failure.
std::uint64_t WritePrompt(const std::string& path, PromptFormat format, double seconds);

}  // namespace corvane::bench

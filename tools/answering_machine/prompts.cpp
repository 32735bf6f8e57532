/*
 * Produces the two WAV files a call plays, hands back their paths, and manages a temporary folder
 * that can hold them. MakePrompts writes the beep first, then either checks the greeting file it
 * was given or has the greeting spoken; a failing step ends it with nullopt. The paths carry no
 * ownership: when the folder is a WorkFolder's, that object must outlive their use.
 */
#include "tools/answering_machine/prompts.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "tools/answering_machine/callers.h"
#include "tools/answering_machine/speech.h"
#include "tools/wav_file.h"

namespace corvane::tools::am {

namespace {

constexpr const char* kGreetingWords =
    "You have reached the Corvane answering machine. Please leave a message after the tone.";

// The beep at the line's own rate, with 10 ms fades so it does not click.
Audio Beep() {
  constexpr std::uint32_t kRate = 8000;
  constexpr double kPi = 3.14159265358979323846;
  const int frames = static_cast<int>(kBeepSeconds * kRate);
  const double fade = 0.01 * kRate;
  std::vector<std::int16_t> s(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    // At 8000 Hz the fade is 80 samples: sample 0 gets 0, sample 40 gets 0.5, the middle of a long
    // enough beep gets 1, and the last sample is 0 again.
    const double envelope = std::min({1.0, i / fade, (frames - 1 - i) / fade});
    s[static_cast<std::size_t>(i)] =
        static_cast<std::int16_t>(std::lround(0.5 * 32767 * envelope * std::sin(2 * kPi * kBeepHz * i / kRate)));
  }
  return Pcm16(kRate, s);
}

bool Write(const std::string& path, const Audio& audio, std::string* error) {
  if (ResultCode r = WriteWav(path, audio)) {
    if (error) *error = "cannot write " + path + " (error " + std::to_string(r) + ")";
    return false;
  }
  return true;
}

}  // namespace

std::optional<Prompts> MakePrompts(const std::string& dir, const std::string& greetingFile, std::string* error) {
  Prompts p;
  p.beepPath = dir + "/beep.wav";
  if (!Write(p.beepPath, Beep(), error)) return std::nullopt;
  if (!greetingFile.empty()) {
    std::string why;
    // Read only to prove that it parses; its path is returned as given and nothing is copied into
    // dir.
    if (!ReadWav(greetingFile, &why)) {
      if (error) *error = greetingFile + ": " + why;
      return std::nullopt;
    }
    p.greetingPath = greetingFile;
    return p;
  }
  // Spoken at the synthesizer's own rate; the wave mapper converts it to
  // the line's format on the way.
  const std::optional<Audio> words = Speak(kGreetingWords, Voice{"en", 185, 50}, error);
  if (!words) return std::nullopt;
  p.greetingPath = dir + "/greeting.wav";
  if (!Write(p.greetingPath, *words, error)) return std::nullopt;
  return p;
}

WorkFolder::WorkFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-answering-machine-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards; on failure path_
  // stays empty, which ok() reports and the destructor skips.
  if (::mkdtemp(pattern.data())) path_ = pattern;
}

WorkFolder::~WorkFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace corvane::tools::am

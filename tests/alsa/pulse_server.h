// A PulseAudio server of the test's own: a null sink (which consumes
// audio in real time and offers it again on its monitor source), a native
// socket in a fresh folder, no configuration of the machine read (-n), and
// the flags it needs to run as root. Stopped and its folder removed when
// the object goes. While it lives, the process's PulseAudio client keeps
// its cookie and runtime files in that folder instead of the user's home.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

class PulseServer {
 public:
  PulseServer();
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Starts the server and waits (at most 5 s) for its socket.
  bool Start();
  // The server's log, for a failure message.
  std::string Log() const;
  // ALSA configuration text: a playback PCM `speakers` on the null sink
  // and a capture PCM `monitor` on its monitor source.
  std::string AlsaConfig() const;
  // Stops the server (the test's "card" goes away); at most 2 s.
  void Kill();

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment_;
};

}  // namespace corvane::testing

// sipp as the far end of a SIP line test: started with a scenario of
// scenarios/ toward a line on 127.0.0.1, on free loopback ports, and stopped
// when the test is done with it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "corvane/platform/clock.h"

namespace corvane::testing {

// Starts `args` (args[0] looked up on PATH) with stdin from /dev/null and
// stdout and stderr into `output`: its pid, or -1.
pid_t SpawnLogged(std::vector<std::string> args, const std::string& output);
// Whether the child still runs; once it has ended, its exit status (128 +
// signal when killed) in `status`.
bool ChildRunning(pid_t pid, int& status, double* cpuSeconds = nullptr);
std::string ReadTextFile(const std::string& path);

// The first of `blocks` runs of four UDP ports on 127.0.0.1 that nobody
// uses right now, claimed for this process so that no other test process
// is given them (media ports come in pairs, a peer may want several); 0
// when none is free.
std::uint16_t FreeLoopbackPort(int blocks = 1);

class SippPeer {
 public:
  struct Options {
    std::string scenario;  // file name in scenarios/, or an absolute path
    std::uint16_t linePort = 0;  // 0: sipp waits for calls (a callee)
    std::string from = "\"Ada Lovelace\" <sip:5550100@127.0.0.1>";
    std::string hdr1 = "X-Corvane-Test: 1";
    std::string hdr2 = "X-Corvane-Test: 2";
    int pauseMs = 200;  // the scenario's <pause/>
    int calls = 1;      // calls in all, and at most this many a second
    int callsPerSecond = 10;
    std::vector<std::string> extra;
  };
  explicit SippPeer(const Options& options);
  ~SippPeer();
  SippPeer(const SippPeer&) = delete;
  SippPeer& operator=(const SippPeer&) = delete;

  bool Started() const { return pid_ > 0; }
  // The port sipp takes SIP on.
  std::uint16_t port() const { return port_; }
  // Still running (reaps it once it has ended).
  bool Running();
  // sipp's exit status once it has ended: 0 when every call went through.
  int ExitStatus() const { return status_; }
  // What sipp printed and its error trace, for a failure message.
  std::string Output() const;

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  int status_ = -1;
  std::string dir_;
};

// Runs the message loop until `done` or `timeout`, waking every few
// milliseconds so conditions outside the loop (a peer's exit) are seen.
bool RunLoopUntil(const std::function<bool()>& done, platform::Duration timeout);

}  // namespace corvane::testing

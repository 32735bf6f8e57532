/*
 * Runs sipp as a child process for the SIP tests and keeps parallel test processes off each
 * other's ports. A peer makes a temporary directory, claims a block of ports each for SIP, control
 * and media, and spawns sipp with its output logged to that directory. Polling the peer reaps the
 * child once and records its exit status; destroying it kills a child still running and removes
 * the logs. The message loop helper ticks regularly, so a test waiting on the loop also notices
 * that exit.
 */
#include "tests/sip/sipp_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "corvane/platform/message_loop.h"

extern char** environ;

namespace corvane::testing {

namespace {

// Only a momentary answer, since the probe socket is closed again; the claim on the block is what
// keeps other test processes away until sipp binds.
bool UdpPortFree(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

}  // namespace

// A file that cannot be opened reads as an empty string.
std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Takes `args` by value because `argv` points into its strings, which must stay unchanged until
// the spawn returns.
pid_t SpawnLogged(std::vector<std::string> args, const std::string& output) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The actions run in order, so descriptor 1 is already the log when 2 is made a copy of it;
  // sharing one file offset, the two streams do not overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool ChildRunning(pid_t pid, int& status, double* cpuSeconds) {
  // A status of 0 or more means the child was already reaped; its pid may since belong to another
  // process and must not be waited on again.
  if (pid <= 0 || status >= 0) return false;
  int st = 0;
  rusage usage{};
  if (wait4(pid, &st, WNOHANG, &usage) == pid) {
    // An exit code of 1 gives 1; death by SIGKILL, signal 9, gives 137.
    status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (cpuSeconds)
      *cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return false;
  }
  return true;
}

namespace {

// The peers' ports: above the kernel's ephemeral range (ports bound as 0,
// to 60999 by default) and above the ports a line picks for its RTP (to
// 59998), so only another peer binds there. Machines whose ephemeral
// range leaves too little room above it use a range below it instead.
struct PortRange {
  std::uint32_t first, end;  // blocks of four from `first`, up to `end`
};

PortRange PeerPorts() {
  std::uint32_t low = 32768, high = 60999;
  // If the file cannot be opened, both defaults stand.
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
  // Rounds up to the next multiple of four past `high`: 60999 gives 61000, leaving 4536 ports or
  // 1134 blocks.
  const std::uint32_t above = (high + 4) & ~3u;
  if (above + 2048 <= 65536) return {above, 65536};
  const std::uint32_t below = std::min<std::uint32_t>(low & ~3u, 32000);
  // Needs at least 2048 ports from 20000 up to the ephemeral range; with `low` at 1024 there is no
  // such room, and 20000 to 32000 is used regardless.
  return {20000, below >= 22048 ? below : 32000};
}

// Claims the block at `port` for as long as this process lives, across
// processes: tests run in parallel and would otherwise both find the same
// ports free before either peer binds them.
bool ClaimBlock(std::uint32_t port) {
  static const std::string dir = [] {
    const std::string d = "/tmp/corvane-peer-ports";
    mkdir(d.c_str(), 0777);
    // The umask trims the mode given to mkdir, so it is set again for test processes of other
    // users.
    chmod(d.c_str(), 01777);
    return d;
  }();
  // Close-on-exec keeps sipp from inheriting the descriptor, which would hold the lock beyond this
  // process.
  const int fd = open((dir + "/" + std::to_string(port)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // The lock belongs to this one open of the file, so a second claim from the same process is
  // refused too and no block is handed out twice.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  return true;  // the descriptor stays open: the claim ends with the process
}

}  // namespace

std::uint16_t FreeLoopbackPort(int blocks) {
  static const PortRange range = PeerPorts();
  const std::uint32_t count = (range.end - range.first) / 4;
  // A random start so parallel tests seldom try the same blocks first.
  static std::uint32_t next = std::random_device{}() % count;
  const auto wanted = static_cast<std::uint32_t>(std::max(blocks, 1));
  if (wanted > count) return 0;
  for (std::uint32_t tries = 0; tries < count; ++tries) {
    next = (next + 1) % count;
    // A run must not wrap around the end of the range, as its ports have to be consecutive.
    if (next + wanted > count) continue;
    const std::uint32_t first = range.first + next * 4;
    bool ok = true;
    for (std::uint32_t b = 0; ok && b < wanted; ++b) {
      const std::uint32_t p = first + b * 4;
      ok = ClaimBlock(p);
      for (std::uint32_t i = 0; ok && i < 4; ++i) ok = UdpPortFree(static_cast<std::uint16_t>(p + i));
    }
    if (ok) {
      // Moves to the run's last block, so the next search starts just after it.
      next += wanted - 1;
      return static_cast<std::uint16_t>(first);
    }
  }
  return 0;
}

SippPeer::SippPeer(const Options& o) {
  char tmpl[] = "/tmp/corvane-sipp-XXXXXX";
  // Returning here leaves `pid_` at -1, so Started() is false, and `dir_` empty, so the destructor
  // removes nothing.
  if (!mkdtemp(tmpl)) return;
  dir_ = tmpl;
  const std::uint16_t sipPort = FreeLoopbackPort();
  port_ = sipPort;
  const std::uint16_t controlPort = FreeLoopbackPort();
  const std::uint16_t mediaPort = FreeLoopbackPort();
  // sipp's own time limit grows with the load: 100 calls at 10 a second get 10 + 10 = 20 s.
  // `callsPerSecond` must not be 0, as it divides here.
  std::vector<std::string> args = {"sipp",
                                   "-sf", o.scenario.starts_with('/') ? o.scenario
                                                                      : std::string(CORVANE_SIP_SCENARIOS) + "/" + o.scenario,
                                   "-i", "127.0.0.1",
                                   "-p", std::to_string(sipPort),
                                   "-cp", std::to_string(controlPort),
                                   "-mi", "127.0.0.1",
                                   "-mp", std::to_string(mediaPort),
                                   "-m", std::to_string(o.calls),
                                   "-r", std::to_string(o.callsPerSecond),
                                   "-nostdin",
                                   "-timeout", std::to_string(10 + o.calls / o.callsPerSecond) + "s",
                                   "-timeout_error",
                                   "-d", std::to_string(o.pauseMs),
                                   "-trace_err", "-error_file", dir_ + "/errors.log",
                                   "-key", "from", o.from,
                                   "-key", "hdr1", o.hdr1,
                                   "-key", "hdr2", o.hdr2};
  if (o.linePort) args.push_back("127.0.0.1:" + std::to_string(o.linePort));
  args.insert(args.end(), o.extra.begin(), o.extra.end());
  pid_ = SpawnLogged(std::move(args), dir_ + "/output.log");
}

SippPeer::~SippPeer() {
  // Running() also reaps a child that has ended, so the kill goes only to one not yet waited for.
  if (Running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (!dir_.empty()) {
    // rmdir removes only an empty directory, so the logs go first.
    std::remove((dir_ + "/errors.log").c_str());
    std::remove((dir_ + "/output.log").c_str());
    rmdir(dir_.c_str());
  }
}

bool SippPeer::Running() { return ChildRunning(pid_, status_); }

std::string SippPeer::Output() const {
  std::string s = ReadTextFile(dir_ + "/errors.log");
  std::string out = ReadTextFile(dir_ + "/output.log");
  // The end of the screen output holds the outcome.
  if (out.size() > 3000) out = out.substr(out.size() - 3000);
  return "sipp errors:\n" + s + "\nsipp output (end):\n" + out;
}

bool RunLoopUntil(const std::function<bool()>& done, platform::Duration timeout) {
  auto schedule = std::make_shared<std::function<void()>>();
  // The function captures itself weakly; a shared pointer stored inside its own target would never
  // be freed.
  std::weak_ptr<std::function<void()>> weak = schedule;
  *schedule = [weak] {
    platform::ScheduleAfter(platform::Duration(10000), [weak] {
      // A tick still pending after the return finds the pointer expired and does nothing, even if
      // a later loop runs it.
      if (auto s = weak.lock(); s && *s) (*s)();
    });
  };
  (*schedule)();
  return platform::RunUntil(done, timeout);  // the ticks stop with `schedule`
}

}  // namespace corvane::testing

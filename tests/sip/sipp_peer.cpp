#include "tests/sip/sipp_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "corvane/platform/message_loop.h"

extern char** environ;

namespace corvane::testing {

namespace {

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

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

pid_t SpawnLogged(std::vector<std::string> args, const std::string& output) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool ChildRunning(pid_t pid, int& status, double* cpuSeconds) {
  if (pid <= 0 || status >= 0) return false;
  int st = 0;
  rusage usage{};
  if (wait4(pid, &st, WNOHANG, &usage) == pid) {
    status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (cpuSeconds)
      *cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return false;
  }
  return true;
}

std::uint16_t FreeLoopbackPort() {
  // A random start so parallel tests spread out; ports below the usual
  // ephemeral range.
  static std::uint32_t next = 20000 + std::random_device{}() % 12000;
  for (int tries = 0; tries < 2000; ++tries) {
    next += 4;
    if (next > 32000) next = 20000;
    const auto p = static_cast<std::uint16_t>(next);
    if (UdpPortFree(p) && UdpPortFree(p + 1) && UdpPortFree(p + 2) && UdpPortFree(p + 3)) return p;
  }
  return 0;
}

SippPeer::SippPeer(const Options& o) {
  char tmpl[] = "/tmp/corvane-sipp-XXXXXX";
  if (!mkdtemp(tmpl)) return;
  dir_ = tmpl;
  const std::uint16_t sipPort = FreeLoopbackPort();
  port_ = sipPort;
  const std::uint16_t controlPort = FreeLoopbackPort();
  const std::uint16_t mediaPort = FreeLoopbackPort();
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
  if (Running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (!dir_.empty()) {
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
  std::weak_ptr<std::function<void()>> weak = schedule;
  *schedule = [weak] {
    platform::ScheduleAfter(platform::Duration(10000), [weak] {
      if (auto s = weak.lock(); s && *s) (*s)();
    });
  };
  (*schedule)();
  return platform::RunUntil(done, timeout);  // the ticks stop with `schedule`
}

}  // namespace corvane::testing

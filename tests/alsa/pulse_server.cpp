/*
 * Runs a PulseAudio daemon for the tests, with a null sink reached through a Unix socket in a
 * temporary directory. The constructor makes the directory and redirects the client environment,
 * Start forks the daemon and waits for its socket, and AlsaConfig describes PCMs that connect to
 * it. After Start, a positive pid_ means a child that Kill still has to stop and reap.
 */
#include "tests/alsa/pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

namespace corvane::testing {

namespace {
// The sink module and both PCMs must agree on this name; PulseAudio names the monitor by appending
// ".monitor".
constexpr const char* kSink = "corvane_null";
}  // namespace

PulseServer::PulseServer() {
  std::random_device rd;
  dir_ = std::filesystem::temp_directory_path() / ("corvane_pulse_" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(dir_);
  // Keeps the client library in this process off the user's own cookie, runtime and state files.
  const std::pair<const char*, std::string> client[] = {{"PULSE_COOKIE", (dir_ / "client-cookie").string()},
                                                       {"PULSE_RUNTIME_PATH", (dir_ / "client").string()},
                                                       {"PULSE_STATE_PATH", (dir_ / "client").string()}};
  for (const auto& [name, value] : client) {
    const char* old = std::getenv(name);
    // Copied before setenv, which may invalidate the pointer from getenv. An empty optional
    // records "was unset", which differs from an empty value.
    savedEnvironment_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value.c_str(), 1);
  }
}

PulseServer::~PulseServer() {
  // The server must be gone before its directory is removed.
  Kill();
  for (const auto& [name, old] : savedEnvironment_) {
    if (old)
      setenv(name.c_str(), old->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

bool PulseServer::Start() {
  const std::string d = dir_.string();
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + d, "XDG_RUNTIME_DIR=" + d,
                                  "XDG_CONFIG_HOME=" + d, "PULSE_RUNTIME_PATH=" + d, "PULSE_STATE_PATH=" + d};
  // Without daemonizing, the server stays our direct child, so pid_ is the process Kill signals
  // and waits for.
  std::vector<std::string> args = {"pulseaudio",
                                   "-n",  // no default script: only the modules below
                                   "--daemonize=no",
                                   "--system=no",
                                   "--use-pid-file=no",
                                   "--exit-idle-time=-1",
                                   "--disable-shm=yes",
                                   "--realtime=no",
                                   "--high-priority=no",
                                   "--log-target=stderr",
                                   "--log-level=error",
                                   "-L",
                                   "module-native-protocol-unix socket=" + d + "/native auth-anonymous=1",
                                   "-L",
                                   std::string("module-null-sink sink_name=") + kSink + " rate=48000"};
  // These pointers refer into args and env, which must not change from here on. Building them
  // before the fork spares the child any allocation, which could deadlock if another thread held
  // the heap lock.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string log = (dir_ / "log").string();
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // The server goes with the test process, even one that crashed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come; a changed parent
    // pid reveals that.
    if (getppid() != parent) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execve("/usr/bin/pulseaudio", argv.data(), envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process.
    _exit(127);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    // The socket's appearance is the sign that the server is ready.
    if (std::filesystem::exists(dir_ / "native")) return true;
    int status = 0;
    // The child exited early and is now reaped, so pid_ is cleared; otherwise Kill could signal a
    // reused pid.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // On a timeout pid_ stays set, so Kill or the destructor still stops the child.
  return false;
}

void PulseServer::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // Zero means still running. After two seconds SIGKILL follows, which cannot be ignored, so the
  // blocking wait is for a dying process.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
}

std::string PulseServer::Log() const {
  // If the log cannot be opened, the result is an empty string.
  std::ifstream in(dir_ / "log");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string PulseServer::AlsaConfig() const {
  // The same socket path that Start passes to the protocol module.
  const std::string server = "unix:" + (dir_ / "native").string();
  return "pcm.speakers { type pulse server \"" + server + "\" device \"" + kSink + "\" }\n" +
         "pcm.monitor { type pulse server \"" + server + "\" device \"" + kSink + ".monitor\" }\n";
}

}  // namespace corvane::testing

// CPU per call-second of answering N concurrent SIP calls that carry audio
// and a digit (sipp plays its G.711 A-law capture and an RFC 4733 digit
// into every call, 7.7 s each), side by side in one run: a Corvane SIP line
// answered by a host on the telephony service, then baresip answering the
// same load (auto answer, sending back what it hears). Only the answering
// side's CPU is counted (this process for Corvane, baresip's own rusage).
// Everything on 127.0.0.1.
//   bench_sip_answer [--calls N]          (default 50)
//   bench_sip_answer --sweep N1,N2,...    each N in a fresh process, in turn
//   bench_sip_answer --only corvane|baresip   one side alone (for profiling)
//   bench_sip_answer --load stream   sipp streams the capture's audio from
//       its own RTP sockets (rtp_stream) rather than replaying the capture
//       (play_pcap_audio), which opens a raw socket and a thread per call:
//       every UDP packet delivered on the machine is then checked against
//       each of those raw sockets, a cost that grows with the call count and
//       falls on whoever sends to sipp. The digit is replayed either way.
//   bench_sip_answer --rate R        calls placed per second (default: all
//       within one second)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench/sip/capture_payloads.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/sip_line.h"
#include "corvane/platform/tapi.h"
#include "tests/sip/baresip_peer.h"
#include "tests/sip/sipp_peer.h"

namespace {

namespace pf = corvane::platform;
using corvane::testing::BaresipPeer;
using corvane::testing::RunLoopUntil;
using corvane::testing::SippPeer;

constexpr double kCallSeconds = 7.7;  // the capture, the digit and the pauses

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// This process's CPU so far, and its user-space part.
double ProcessCpuSeconds(double* user = nullptr) {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  if (user) *user = Seconds(u.ru_utime);
  return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

int g_idle = 0;
int g_answered = 0;
int g_disconnected = 0;

void Host(pf::DWORD hDevice, pf::DWORD msg, pf::CallbackInstance, pf::DWORD state, pf::DWORD, pf::DWORD) {
  if (msg != pf::LINE_CALLSTATE) return;
  if (state == pf::LINECALLSTATE_OFFERING && pf::lineAnswer(hDevice, nullptr, 0) > 0) ++g_answered;
  if (state == pf::LINECALLSTATE_DISCONNECTED) {
    ++g_disconnected;
    pf::lineDrop(hDevice, nullptr, 0);
  }
  if (state == pf::LINECALLSTATE_IDLE) {
    ++g_idle;
    pf::lineDeallocateCall(hDevice);
  }
}

constexpr const char* kCapture = corvane::bench::kSippCapture;
constexpr char kCaptureScenario[] = "caller_plays_capture.xml";

std::string g_scenario = kCaptureScenario;
int g_rate = 0;  // 0: all calls within a second

// The streamed load: the capture's A-law payloads as one raw file and the
// capture scenario streaming that file, in a directory of their own.
class StreamLoad {
 public:
  bool Make() {
    char tmpl[] = "/tmp/corvane-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    dir_ = tmpl;
    const std::string audio = corvane::bench::CapturePayloads(kCapture);
    if (audio.empty()) return false;
    const std::string raw = dir_ + "/capture.alaw";
    std::ofstream(raw, std::ios::binary) << audio;
    std::ifstream t(std::string(CORVANE_SIP_SCENARIOS) + "/" + kCaptureScenario);
    std::string text((std::istreambuf_iterator<char>(t)), std::istreambuf_iterator<char>());
    const std::string play = std::string("play_pcap_audio=\"") + kCapture + "\"";
    const std::size_t where = text.find(play);
    if (where == std::string::npos) return false;
    text.replace(where, play.size(), "rtp_stream=\"" + raw + ",1,8\"");  // once, as PCMA
    scenario_ = dir_ + "/caller_streams_capture.xml";
    std::ofstream(scenario_) << text;
    return true;
  }
  ~StreamLoad() {
    if (dir_.empty()) return;
    std::remove((dir_ + "/capture.alaw").c_str());
    std::remove(scenario_.c_str());
    rmdir(dir_.c_str());
  }
  const std::string& scenario() const { return scenario_; }

 private:
  std::string dir_;
  std::string scenario_;
};

SippPeer::Options Load(int calls, std::uint16_t port) {
  SippPeer::Options o;
  o.scenario = g_scenario;
  o.linePort = port;
  o.calls = calls;
  o.callsPerSecond = g_rate > 0 ? std::min(g_rate, calls) : calls;
  o.extra = {"-l", std::to_string(calls)};
  return o;
}

// The CPU of the calls' audio alone, as the kernel floor is measured: from
// a second after the last call was answered (set-up over) to the first
// hang-up, while every call is up.
class SteadyWindow {
 public:
  void Watch(bool allUp, bool anyEnded) {
    const auto now = std::chrono::steady_clock::now();
    if (anyEnded) {
      if (started_ && !ended_) {
        cpu_ = ProcessCpuSeconds(&user_) - cpu_;
        user_ -= userStart_;
        seconds_ = std::chrono::duration<double>(now - start_).count();
        ended_ = true;
      }
      return;
    }
    if (started_ || !allUp) return;
    if (!allUp_) {
      allUp_ = true;
      allUpAt_ = now;
    } else if (now - allUpAt_ >= std::chrono::seconds(1)) {
      started_ = true;
      start_ = now;
      cpu_ = ProcessCpuSeconds(&userStart_);
    }
  }
  // Seconds measured: 0 when set-up took too long for a window of 2 s.
  double seconds() const { return ended_ && seconds_ >= 2 ? seconds_ : 0; }
  double cpu() const { return cpu_; }
  double user() const { return user_; }

 private:
  bool allUp_ = false, started_ = false, ended_ = false;
  std::chrono::steady_clock::time_point allUpAt_, start_;
  double cpu_ = 0, user_ = 0, userStart_ = 0, seconds_ = 0;
};

struct Result {
  bool ok = false;
  double cpu = 0;
  double user = -1;  // its user-space part, where known
  int calls = 0;
  SteadyWindow steady;  // Corvane's only
};

Result RunCorvane(int calls) {
  Result r;
  pf::Clock::UseRealTime();
  pf::sip::SipLineConfig config;
  config.accounts[0].port = 0;
  config.accounts[0].maxCalls = static_cast<unsigned>(calls);
  // The load comes in faster than the line's overload guard lets by default.
  config.maxNewCallsPerSecond = static_cast<unsigned>(calls);
  if (pf::sip::InstallSipLines(config) != 0) return r;
  pf::HLINEAPP app = 0;
  pf::DWORD lines = 0;
  pf::HLINE line = 0;
  if (pf::lineInitialize(&app, 0, &Host, "bench", &lines) != 0) return r;
  if (pf::lineOpen(app, 0, &line, pf::TAPI_VERSION_1_4, 0, 1, pf::LINECALLPRIVILEGE_OWNER,
                   pf::LINEMEDIAMODE_AUTOMATEDVOICE, nullptr) != 0)
    return r;
  SippPeer peer(Load(calls, pf::sip::SipLinePort(0)));
  double userBefore = 0, userAfter = 0;
  const double before = ProcessCpuSeconds(&userBefore);
  const bool done = RunLoopUntil(
      [&] {
        r.steady.Watch(g_answered == calls, g_disconnected > 0);
        return !peer.Running() && g_idle == calls;
      },
      std::chrono::seconds(60));
  r.cpu = ProcessCpuSeconds(&userAfter) - before;
  r.user = userAfter - userBefore;
  r.calls = g_answered;
  r.ok = done && peer.ExitStatus() == 0;
  if (!r.ok)
    std::fprintf(stderr, "%s\n%s: %d of %d calls answered, %d ended\n", peer.Output().c_str(),
                 done ? "sipp failed" : "timed out", g_answered, calls, g_idle);
  pf::lineShutdown(app);
  return r;
}

Result RunBaresip(int calls) {
  Result r;
  BaresipPeer::Options b;
  b.echo = true;
  b.user = "corvane";  // the user the load's scenario calls
  b.maxCalls = calls + 4;
  b.quitAfterSeconds = static_cast<int>(kCallSeconds) + 6;
  BaresipPeer baresip(b);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it come up
  SippPeer peer(Load(calls, baresip.port()));
  while (peer.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  while (baresip.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  r.cpu = baresip.CpuSeconds();
  r.calls = calls;
  r.ok = peer.ExitStatus() == 0;
  if (!r.ok) std::fprintf(stderr, "%s\n%s\n", peer.Output().c_str(), baresip.Output().c_str());
  return r;
}

void Print(const char* who, const Result& r, int calls) {
  const double callSeconds = calls * kCallSeconds;
  std::printf("%-8s %s  calls %d  CPU %.3f s  per call-second %.1f us  (%.0f call-seconds per CPU-second)", who,
              r.ok ? "ok    " : "FAILED", r.calls, r.cpu, 1e6 * r.cpu / callSeconds,
              r.cpu > 0 ? callSeconds / r.cpu : 0.0);
  if (r.user >= 0)
    std::printf("  user %.1f us, kernel %.1f us", 1e6 * r.user / callSeconds, 1e6 * (r.cpu - r.user) / callSeconds);
  std::printf("\n");
  if (const double s = r.steady.seconds(); s > 0) {
    const double cs = calls * s;
    std::printf("%-8s audio alone (%.1f s with every call up, set-up over): per call-second %.1f us  user %.1f us, "
                "kernel %.1f us\n",
                who, s, 1e6 * r.steady.cpu() / cs, 1e6 * r.steady.user() / cs,
                1e6 * (r.steady.cpu() - r.steady.user()) / cs);
  } else if (r.user >= 0) {
    std::printf("%-8s audio alone: no window of 2 s with every call up\n", who);
  }
}

constexpr int kMaxCalls = 1000;

// Runs this benchmark once for each count in `list`, each in a process of
// its own so that no run inherits another's sockets or timers.
int Sweep(const char* self, const std::string& list, const std::vector<std::string>& pass) {
  int failed = 0;
  std::size_t at = 0;
  while (at <= list.size()) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    const int calls = std::atoi(list.substr(at, comma - at).c_str());
    at = comma + 1;
    if (calls < 1 || calls > kMaxCalls) {
      std::fprintf(stderr, "--sweep takes counts of 1 to %d\n", kMaxCalls);
      return 2;
    }
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      std::vector<std::string> args = {self, "--calls", std::to_string(calls)};
      args.insert(args.end(), pass.begin(), pass.end());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(self, argv.data());
      _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int calls = 50;
  std::string only, sweep, load = "capture";
  std::vector<std::string> pass;  // what each run of a sweep is given
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--calls") {
      calls = std::atoi(argv[i + 1]);
      continue;
    }
    if (option == "--sweep") {
      sweep = argv[i + 1];
      continue;
    }
    if (option == "--only") {
      only = argv[i + 1];
    } else if (option == "--load") {
      load = argv[i + 1];
    } else if (option == "--rate") {
      g_rate = std::atoi(argv[i + 1]);
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
    pass.insert(pass.end(), {option, argv[i + 1]});
  }
  if (!sweep.empty()) return Sweep("/proc/self/exe", sweep, pass);
  if (load != "capture" && load != "stream") {
    std::fprintf(stderr, "--load takes capture or stream\n");
    return 2;
  }
  StreamLoad stream;
  if (load == "stream") {
    if (!stream.Make()) {
      std::fprintf(stderr, "cannot make the streamed load from %s\n", kCapture);
      return 1;
    }
    g_scenario = stream.scenario();
  }
  if (calls < 1 || calls > kMaxCalls) {
    std::fprintf(stderr, "--calls takes 1 to %d\n", kMaxCalls);
    return 2;
  }
  std::printf("%d concurrent calls, %.1f s each, %s load, placed at %d a second, on %ld cores\n", calls,
              kCallSeconds, load.c_str(), g_rate > 0 ? std::min(g_rate, calls) : calls,
              sysconf(_SC_NPROCESSORS_ONLN));
  if (!only.empty() && only != "corvane" && only != "baresip") {
    std::fprintf(stderr, "--only takes corvane or baresip\n");
    return 2;
  }
  Result corvane, baresip;
  if (only != "baresip") {
    corvane = RunCorvane(calls);
    Print("Corvane", corvane, calls);
  }
  if (only != "corvane") {
    baresip = RunBaresip(calls);
    Print("baresip", baresip, calls);
  }
  if (!only.empty()) return (only == "corvane" ? corvane : baresip).ok ? 0 : 1;
  if (corvane.cpu > 0 && baresip.cpu > 0)
    std::printf("Corvane / baresip CPU per call: %.2f\n", corvane.cpu / baresip.cpu);
  return corvane.ok && baresip.ok ? 0 : 1;
}

// CPU per new call of a SIP line taking short calls at a steady rate, window
// by window, so that a set-up cost growing with the calls already taken, or
// with the call rate, shows: sipp places R calls a second for S seconds into
// one port, each hung up 100 ms after the answer, without audio; a host on
// the telephony service answers every one. Each rate runs in a process of
// its own, in turn, so the rates stand side by side in one run; the first
// and the last third of each run are compared. Everything on 127.0.0.1.
//   bench_sip_setup [--rates R1,R2,...] [--seconds S]   (default 50,300 for 30 s)
//   bench_sip_setup --rate R [--seconds S]              one rate, this process
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sip_line.h"
#include "corvane/platform/tapi.h"
#include "tests/sip/answering_host.h"
#include "tests/sip/sipp_peer.h"

namespace {

namespace pf = corvane::platform;
using corvane::testing::AnsweringHost;
using corvane::testing::SippPeer;

constexpr int kMaxRate = 2000;
constexpr int kMaxSeconds = 600;
constexpr int kHoldMs = 100;

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Sample {
  double cpu = 0;
  int ended = 0;
};

// CPU per call, in microseconds, between two samples.
double PerCall(const Sample& a, const Sample& b) {
  return b.ended > a.ended ? 1e6 * (b.cpu - a.cpu) / (b.ended - a.ended) : 0.0;
}

int RunRate(int rate, int seconds) {
  pf::Clock::UseRealTime();
  AnsweringHost host;
  AnsweringHost::current = &host;
  pf::sip::SipLineConfig config;
  config.accounts[0].port = 0;
  config.accounts[0].maxCalls = static_cast<unsigned>(rate);  // far more than are up at once
  config.maxNewCallsPerSecond = static_cast<unsigned>(rate * 2);
  if (pf::sip::InstallSipLines(config) != 0) return 1;
  pf::HLINEAPP app = 0;
  pf::DWORD lines = 0;
  pf::HLINE line = 0;
  if (pf::lineInitialize(&app, 0, &AnsweringHost::Callback, "bench", &lines) != 0 ||
      pf::lineOpen(app, 0, &line, pf::TAPI_VERSION_1_4, 0, 0, pf::LINECALLPRIVILEGE_OWNER,
                   pf::LINEMEDIAMODE_AUTOMATEDVOICE, nullptr) != 0)
    return 1;
  const int calls = rate * seconds;
  SippPeer::Options o;
  o.scenario = "caller_hangs_up.xml";
  o.linePort = pf::sip::SipLinePort(0);
  o.calls = calls;
  o.callsPerSecond = rate;
  o.pauseMs = kHoldMs;
  o.extra = {"-l", std::to_string(rate)};
  SippPeer peer(o);
  if (!peer.Started()) return 1;
  std::vector<Sample> samples{{ProcessCpuSeconds(), 0}};
  // One sample a second, bounded by twice the run's length.
  for (int s = 0; s < 2 * seconds + 20 && (peer.Running() || host.idle < calls); ++s) {
    // The loop waits in the stack for a second (no polling of its own).
    pf::RunUntil([] { return false; }, std::chrono::seconds(1));
    samples.push_back({ProcessCpuSeconds(), host.idle});
  }
  const bool ok = !peer.Running() && peer.ExitStatus() == 0 && host.idle == calls && host.answerRefused == 0;
  if (!ok) std::fprintf(stderr, "%s\n", peer.Output().c_str());
  pf::lineShutdown(app);
  AnsweringHost::current = nullptr;
  // Thirds of the placing time (the first second, still filling, left out).
  const int third = seconds / 3;
  const double first = PerCall(samples.at(1), samples.at(static_cast<std::size_t>(1 + third)));
  const std::size_t lastEnd = std::min<std::size_t>(static_cast<std::size_t>(seconds), samples.size() - 1);
  const double last = PerCall(samples.at(lastEnd - static_cast<std::size_t>(third)), samples.at(lastEnd));
  const double middle = PerCall(samples.at(static_cast<std::size_t>(1 + third)),
                                samples.at(lastEnd - static_cast<std::size_t>(third)));
  const double all = PerCall(samples.front(), samples.back());
  std::printf("rate %4d/s  %s  calls %d of %d  CPU per call: all %.1f us, thirds %.1f, %.1f, %.1f us "
              "(last/first %.2f)\n",
              rate, ok ? "ok    " : "FAILED", host.idle, calls, all, first, middle, last, first > 0 ? last / first : 0.0);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string rates = "50,300";
  int rate = 0;
  int seconds = 30;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--rates") {
      rates = argv[i + 1];
    } else if (option == "--rate") {
      rate = std::atoi(argv[i + 1]);
    } else if (option == "--seconds") {
      seconds = std::atoi(argv[i + 1]);
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (seconds < 6 || seconds > kMaxSeconds) {
    std::fprintf(stderr, "--seconds takes 6 to %d\n", kMaxSeconds);
    return 2;
  }
  if (rate != 0) {
    if (rate < 1 || rate > kMaxRate) {
      std::fprintf(stderr, "--rate takes 1 to %d\n", kMaxRate);
      return 2;
    }
    return RunRate(rate, seconds);
  }
  std::printf("SIP call set-up, %u cores, %d s at each rate, each call hung up %d ms after the answer\n",
              std::thread::hardware_concurrency(), seconds, kHoldMs);
  std::fflush(stdout);
  int failed = 0;
  for (std::size_t at = 0; at <= rates.size();) {
    const std::size_t comma = std::min(rates.find(',', at), rates.size());
    const std::string one = rates.substr(at, comma - at);
    at = comma + 1;
    const int r = std::atoi(one.c_str());
    if (r < 1 || r > kMaxRate) {
      std::fprintf(stderr, "--rates takes rates of 1 to %d\n", kMaxRate);
      return 2;
    }
    // Each rate in a process of its own: no run inherits another's timers.
    const pid_t child = fork();
    if (child == 0) {
      const std::string secondsText = std::to_string(seconds);
      execl(argv[0], argv[0], "--rate", one.c_str(), "--seconds", secondsText.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  return failed == 0 ? 0 : 1;
}

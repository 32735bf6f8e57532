// A telephony walk-through on the embedded platform, in real time: a host
// opens the simulated line with cTapi, a scripted far end calls it, the host
// answers after the rings it chooses, asks for the line's wave devices,
// plays a greeting into the call with cWave, listens to the caller's
// touch-tones, sends digits back, and when the caller hangs up drops the
// call and closes the line. Every event is printed with the time since the
// start; the program then checks what the far end heard, and a one-line
// summary ends the run.
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corvane/ctapi.h"
#include "corvane/cwave.h"
#include "corvane/platform/clock.h"
#include "corvane/platform/control_container.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/sim_audio.h"
#include "corvane/platform/sim_telephony.h"
#include "corvane/text.h"
#include "tools/greeting.h"

namespace {

using namespace corvane;
namespace pf = corvane::platform;
using namespace std::chrono_literals;

struct Options {
  int rings = 2;
  std::string caller = "5550100";
  std::string name = "Ada Lovelace";
  std::string digits = "123#";
  std::string reply = "42";
  int greetingRate = 44100;
  bool virtualTime = false;
};

// The touch-tone digits a line sends and detects.
bool ValidDigits(const std::string& digits) {
  if (digits.empty()) return false;
  for (char c : digits)
    if (!std::strchr("0123456789ABCD*#", c)) return false;
  return true;
}

std::string CheckDigits(const std::string& value) {
  return ValidDigits(value) ? std::string() : "takes touch-tone digits (0-9, A-D, *, #)";
}

// Fills `o` from the command line. Returns -1 to run, or the exit code when
// the program should end here (--help, or bad options).
int Parse(int argc, char** argv, Options& o) {
  CLI::App app{"Corvane telephony walk-through on the embedded platform", "tapi_walkthrough"};
  app.add_option("--rings", o.rings, "rings before the host answers (0: at once, from IncomingCall)")
      ->check(CLI::Range(0, 10))
      ->capture_default_str();
  app.add_option("--caller", o.caller, "the caller's number")->capture_default_str();
  app.add_option("--name", o.name, "the caller's name")->capture_default_str();
  app.add_option("--digits", o.digits, "touch-tones the caller presses")
      ->check(CLI::Validator(CheckDigits, "DIGITS"))
      ->capture_default_str();
  app.add_option("--reply", o.reply, "touch-tones the host sends back")
      ->check(CLI::Validator(CheckDigits, "DIGITS"))
      ->capture_default_str();
  app.add_option("--greeting-rate", o.greetingRate,
                 "sample rate of the greeting played into the call: 8000 (the line's own) or 44100 "
                 "(converted on the way)")
      ->check(CLI::IsMember({8000, 44100}))
      ->capture_default_str();
  app.add_flag("--virtual", o.virtualTime, "run the same script on the virtual clock (no waiting; for tests)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  return -1;
}

// The greeting file, made for this run in a private temporary folder and
// removed with it.
class GreetingFile {
 public:
  explicit GreetingFile(int rate) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-walkthrough-XXXXXX";
    if (!::mkdtemp(pattern.data())) return;
    dir_ = pattern;
    path_ = dir_ + "/greeting.wav";
    result_ = tools::WriteGreeting(path_, {.sampleRate = rate});
  }
  ~GreetingFile() {
    if (!path_.empty()) std::remove(path_.c_str());
    if (!dir_.empty()) ::rmdir(dir_.c_str());
  }
  bool ok() const { return !dir_.empty() && result_ == 0; }
  const std::string& path() const { return path_; }

 private:
  std::string dir_, path_;
  ResultCode result_ = -1;
};

class Walkthrough {
 public:
  Walkthrough(const Options& o, const GreetingFile& greeting)
      : o_(o), greeting_(greeting), start_(pf::Clock::Now()), wave_(site_) {}

  int Run() {
    Hook();
    HookWave();
    Say("cWave.Init", Result(wave_.Init()));
    Say("LineOpen", Result(tapi_.LineOpenX(0, 0)));
    if (tapi_.IsLineOpen() != CtlTrue) return 1;
    ScriptFarEnd();
    const bool finished = pf::RunUntil([this] { return done_; }, 30s);
    tapi_.DeInit();
    wave_.DeInit();
    const double seconds = Seconds();

    // What the far end heard: the line carries 8 kHz 16-bit mono, so the
    // greeting's length in bytes there is known whatever its own format.
    const std::size_t heardBytes = pf::sim::FarEndReceivedAudio(0).size();
    const double expectedBytes = tools::GreetingSeconds() * 8000 * 2;
    const bool greetingHeard = std::fabs(static_cast<double>(heardBytes) - expectedBytes) <= expectedBytes * 0.05;
    std::printf("far end heard %zu bytes of audio (%.2f s at 8 kHz 16-bit mono); the greeting is %.2f s: %s\n",
                heardBytes, static_cast<double>(heardBytes) / 16000.0, tools::GreetingSeconds(),
                greetingHeard ? "all of it" : "NOT all of it");

    const bool ok = finished && played_ && greetingHeard && heard_ == o_.digits && far_.ReceivedDigits() == o_.reply &&
                    rings_ >= o_.rings;
    std::printf(
        "summary: %s; %d events in %.1f s; caller %s (%s); answered after %d ring(s); wave in %d, wave out %d; "
        "greeting %s; heard \"%s\", sent \"%s\", far end got \"%s\"\n",
        ok ? "call completed" : "call NOT completed", events_, seconds, callerNumber_.c_str(), callerName_.c_str(),
        rings_, waveIn_, waveOut_, played_ && greetingHeard ? "played" : "NOT played", heard_.c_str(),
        o_.reply.c_str(), far_.ReceivedDigits().c_str());
    return ok ? 0 : 1;
  }

 private:
  double Seconds() const { return std::chrono::duration<double>(pf::Clock::Now() - start_).count(); }

  void Say(const std::string& what, const std::string& detail = "") {
    std::printf("[%7.3f s] %s%s%s\n", Seconds(), what.c_str(), detail.empty() ? "" : "  ", detail.c_str());
    std::fflush(stdout);
  }
  void Event(const std::string& what, const std::string& detail = "") {
    ++events_;
    Say("event " + what, detail);
  }
  static std::string Result(ResultCode r) { return "-> " + std::to_string(r); }

  void Answer() { Say("LineAnswer", Result(tapi_.LineAnswer())); }

  // The caller: the call at 0.3 s, a ring every 0.8 s until the host answers.
  void ScriptFarEnd() {
    const pf::TimePoint t = pf::Clock::Now();
    far_.OfferCall(t + 300ms, {pf::LINECALLPARTYID_ADDRESS | pf::LINECALLPARTYID_NAME, o_.caller, o_.name});
    for (int i = 0; i < o_.rings; ++i) far_.Ring(t + 600ms + i * 800ms);
  }

  void Hook() {
    tapi_.Events.ProcNumber = [this](std::int32_t id, std::int32_t result) {
      Event("ProcNumber", "request " + std::to_string(id) + ", result " + std::to_string(result));
    };
    tapi_.Events.Dialing = [this] { Event("Dialing"); };
    tapi_.Events.IncomingCall = [this] {
      Event("IncomingCall");
      if (o_.rings == 0) Answer();
    };
    tapi_.Events.Ring = [this](std::int32_t n) {
      rings_ = n;
      Event("Ring", std::to_string(n));
      if (n == o_.rings) Answer();
    };
    tapi_.Events.CallerID = [this](const std::u16string& name, const std::u16string& number) {
      callerName_ = text::ToAnsi(name);
      callerNumber_ = text::ToAnsi(number);
      Event("CallerID", callerName_ + ", " + callerNumber_);
    };
    tapi_.Events.Connected = [this] {
      Event("Connected");
      waveIn_ = tapi_.lineGetID(DEVICECLASS::WAVEIN);
      waveOut_ = tapi_.lineGetID(DEVICECLASS::WAVEOUT);
      Say("lineGetID", "wave in " + std::to_string(waveIn_) + ", wave out " + std::to_string(waveOut_));
      PlayGreeting();
    };
    tapi_.Events.MonitorDigit = [this](const std::u16string& digit) {
      heard_ += text::ToAnsi(digit);
      Event("MonitorDigit", text::ToAnsi(digit));
      if (heard_.size() == o_.digits.size())
        Say("LineGenerateDigits", o_.reply + " " + Result(tapi_.LineGenerateDigits(text::FromAnsi(o_.reply))));
    };
    tapi_.Events.DoneGenerateDigits = [this] {
      Event("DoneGenerateDigits", "far end got \"" + far_.ReceivedDigits() + "\"");
      far_.HangUp(pf::Clock::Now() + 400ms);
    };
    tapi_.Events.Disconnected = [this] {
      Event("Disconnected");
      Say("LineDrop", Result(tapi_.LineDrop()));
    };
    tapi_.Events.Idle = [this] {
      Event("Idle");
      // Closing from the handler: the service delivers nothing inside it.
      Say("LineClose", Result(tapi_.LineClose()));
      done_ = true;
    };
  }

  // The greeting plays on the line's output device; the digits follow
  // once it has ended.
  void PlayGreeting() {
    std::int32_t device = waveOut_;
    const ResultCode r = wave_.PlayStart(text::FromAnsi(greeting_.path()), device);
    Say("cWave.PlayStart", "greeting on wave out " + std::to_string(waveOut_) + " " + Result(r));
    if (r != 0) {
      ListenForDigits();
      return;
    }
    ShowProgress();
  }

  void ShowProgress() {
    pf::ScheduleAfter(500ms, [this] {
      if (wave_.IsPlaying() != CtlTrue) return;
      Say("playing", std::to_string(wave_.GetPositionSlider()) + "%, " + std::to_string(wave_.GetPositionSeconds()) +
                         " s");
      ShowProgress();
    });
  }

  void ListenForDigits() {
    Say("LineMonitorDigits", Result(tapi_.LineMonitorDigits(CtlTrue)));
    far_.PressDigits(pf::Clock::Now() + 400ms, o_.digits, 400ms);
  }

  void HookWave() {
    wave_.Events.DonePlay = [this] {
      played_ = true;
      Event("DonePlay");
      ListenForDigits();
    };
    wave_.Events.Err = [this](const std::u16string& function, std::int32_t number, const std::u16string& description) {
      Event("Err", text::ToAnsi(function) + " " + std::to_string(number) + " " + text::ToAnsi(description));
    };
  }

  Options o_;
  const GreetingFile& greeting_;
  pf::TimePoint start_;
  pf::ControlSite site_;
  cWave wave_;
  bool played_ = false;
  cTapi tapi_;
  pf::sim::FarEnd far_{0};
  bool done_ = false;
  int events_ = 0;
  int rings_ = 0;
  std::int32_t waveIn_ = -1;
  std::int32_t waveOut_ = -1;
  std::string heard_;
  std::string callerNumber_;
  std::string callerName_;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int code = Parse(argc, argv, options); code >= 0) return code;
  if (options.virtualTime) pf::Clock::UseVirtualTime();
  std::printf("Corvane telephony walk-through: simulated line 0, caller %s (%s), answer after %d ring(s)\n",
              options.caller.c_str(), options.name.c_str(), options.rings);
  GreetingFile greeting(options.greetingRate);
  if (!greeting.ok()) {
    std::fprintf(stderr, "tapi_walkthrough: could not make the greeting file\n");
    return 1;
  }
  std::printf("greeting: %s, %.2f s at %d Hz, 16-bit mono\n", greeting.path().c_str(), tools::GreetingSeconds(),
              options.greetingRate);
  return Walkthrough(options, greeting).Run();
}

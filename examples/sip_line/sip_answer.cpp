// Answer one call on a SIP line, play a prompt to the caller and record
// what the caller says.
//
//   sip_answer [--listen ADDR:PORT] [--seconds S] PROMPT.wav RECORDING.wav
//
// The program puts a SIP line (UDP, 127.0.0.1:5062 unless --listen says
// otherwise; port 0 takes any free port) in place of the simulated one,
// prints where it listens, and waits for one call: it answers on the first
// ring, plays PROMPT.wav, then records the caller into RECORDING.wav until
// the caller hangs up or S seconds (default 20) of the call have passed.
// It ends after that one call, or with exit status 1 when no call has come
// and ended within 60 seconds. Call it from any SIP phone on the machine:
//   baresip -e "/dial sip:corvane@127.0.0.1:5062"
//
// The controls are the same as on the simulated line; only the platform
// configuration (step 1) differs.
#include <corvane/ctapi.h>
#include <corvane/cwave.h>
#include <corvane/platform/sip_line.h>
#include <corvane/text.h>

#include "../common/report.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace std::chrono_literals;
using example::Say;  // prints a step and its result code

namespace {

struct Options {
  std::string address = "127.0.0.1";
  int port = 5062;
  int seconds = 20;
  const char* prompt = nullptr;
  const char* recording = nullptr;
};

bool Parse(int argc, char** argv, Options& o) {
  int i = 1;
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    const std::string value = argv[i + 1];
    if (std::strcmp(argv[i], "--listen") == 0 && value.find(':') != std::string::npos) {
      o.address = value.substr(0, value.rfind(':'));
      o.port = std::atoi(value.c_str() + value.rfind(':') + 1);
    } else if (std::strcmp(argv[i], "--seconds") == 0) {
      o.seconds = std::atoi(value.c_str());
    } else {
      return false;
    }
  }
  if (argc - i != 2 || o.port < 0 || o.port > 65535 || o.seconds <= 0) return false;
  o.prompt = argv[i];
  o.recording = argv[i + 1];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) {
    std::fprintf(stderr, "usage: %s [--listen ADDR:PORT] [--seconds S] PROMPT.wav RECORDING.wav\n", argv[0]);
    return 2;
  }
  const std::u16string prompt = corvane::text::FromUtf8(o.prompt);
  const std::u16string recording = corvane::text::FromUtf8(o.recording);

  // 1. Platform configuration: one SIP account is one line (device 0). The
  //    thread that installs the lines runs the SIP stack from its message
  //    loop, so it must be the thread that runs the controls.
  namespace sip = corvane::platform::sip;
  sip::SipLineConfig config;
  config.accounts[0].address = o.address;
  config.accounts[0].port = static_cast<std::uint16_t>(o.port);
  config.accounts[0].maxCalls = 1;  // a second caller meanwhile hears busy
  if (const auto r = sip::InstallSipLines(config); r != 0) {
    std::fprintf(stderr, "the SIP line cannot start (%d)\n", static_cast<int>(r));
    return 1;
  }
  std::printf("listening on sip:corvane@%s:%u\n", o.address.c_str(), static_cast<unsigned>(sip::SipLinePort(0)));
  std::fflush(stdout);

  // 2. The controls, on this thread.
  corvane::cTapi tapi;
  corvane::ControlSite site;
  corvane::cWave wave(site);
  bool done = false;
  bool dropped = false;
  corvane::EventToken limit = 0;
  // Ends our side of the call once: the recording is finished first.
  auto hangUp = [&](const char* why) {
    if (dropped) return;
    dropped = true;
    corvane::CancelEvent(limit);
    if (wave.IsRecording() == corvane::CtlTrue) Say("RecordStop", wave.RecordStop());
    std::printf("hanging up                   (%s)\n", why);
    Say("LineDrop (request id)", tapi.LineDrop());
  };

  // 3. Events: the same call flow as on the simulated line.
  tapi.Events.CallerID = [](const std::u16string& name, const std::u16string& number) {
    std::printf("caller                       %s <%s>\n", corvane::text::ToUtf8(name).c_str(),
                corvane::text::ToUtf8(number).c_str());
  };
  tapi.Events.Ring = [&](std::int32_t ring) {
    if (ring == 1) Say("LineAnswer (request id)", tapi.LineAnswer());
  };
  tapi.Events.Connected = [&] {
    Say("PlayStart", wave.PlayStart(prompt, tapi.lineGetID(corvane::DEVICECLASS::WAVEOUT)));
    // However long the caller talks, the call ends after S seconds: a
    // timed event on this thread's loop hangs up our side.
    limit = corvane::ScheduleAfter(std::chrono::seconds(o.seconds), [&] { hangUp("time is up"); });
  };
  wave.Events.DonePlay = [&] {
    if (tapi.LineIsConnected() != corvane::CtlTrue) return;
    // SIP lines carry 8 kHz 16-bit mono; another format would be converted.
    Say("RecordStartX", wave.RecordStartX(tapi.lineGetID(corvane::DEVICECLASS::WAVEIN), recording, 8000, 16, 1,
                                          8000));
  };
  tapi.Events.Disconnected = [&] { hangUp("the caller hung up"); };
  tapi.Events.Idle = [&] { done = true; };
  example::PrintErrors(wave);

  // 4. Open the line and get the wave control ready.
  Say("cWave.Init", wave.Init());
  const corvane::ResultCode opened = tapi.LineOpen(corvane::LINECALLPRIVILEGE_OWNER,
                                                   corvane::LINEMEDIAMODE_AUTOMATEDVOICE);
  Say("LineOpen", opened);
  if (opened != 0) return 1;

  // 5. The loop serves the controls and the SIP stack until the call is
  //    over. RunUntil waits in real time; 60 seconds bound the wait.
  const bool finished = corvane::RunUntil([&] { return done; }, 60s);

  // 6. Close the line (which ends the SIP session) before the controls go.
  Say("LineClose", tapi.LineClose());
  tapi.DeInit();
  wave.DeInit();
  if (!finished) {
    std::fprintf(stderr, "no call came and ended in time\n");
    return 1;
  }
  return example::ReportRecording(wave, recording);
}

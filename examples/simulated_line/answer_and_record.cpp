// Answer a call on the simulated phone line, play a prompt to the caller and
// record what the caller says.
//
//   answer_and_record [--virtual] PROMPT.wav RECORDING.wav
//
// The simulated line stands in for a real one: a scripted caller (the "far
// end") rings twice, speaks a tone and hangs up four seconds after the
// second ring. The program answers on the second ring, plays PROMPT.wav
// into the call, then records the caller into RECORDING.wav until the
// caller hangs up.
//
// It runs in real time, as a host does. With --virtual it runs the same
// call on the platform's virtual clock instead, which moves from event to
// event: the whole call takes a fraction of a second (tests use this).
#include <corvane/ctapi.h>
#include <corvane/cwave.h>
#include <corvane/platform/sim_audio.h>
#include <corvane/platform/sim_telephony.h>
#include <corvane/text.h>

#include "../common/report.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

using namespace std::chrono_literals;
using example::Say;  // prints a step and its result code

int main(int argc, char** argv) {
  bool virtualTime = false;
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--virtual") == 0) {
    virtualTime = true;
    first = 2;
  }
  if (argc - first != 2) {
    std::fprintf(stderr, "usage: %s [--virtual] PROMPT.wav RECORDING.wav\n", argv[0]);
    return 2;
  }
  // The controls take wide (UTF-16) text; file names are UTF-8 here.
  const std::u16string prompt = corvane::text::FromUtf8(argv[first]);
  const std::u16string recording = corvane::text::FromUtf8(argv[first + 1]);

  // 1. Platform configuration, before any control is made. The default
  //    platform has one simulated line (device 0); this is where a host
  //    would ask for more (corvane::platform::sim::ConfigureSimTelephony).
  namespace sim = corvane::platform::sim;
  if (virtualTime) corvane::Clock::UseVirtualTime();

  // 2. The controls. Both belong to this thread: it runs the message loop
  //    below, every event arrives on it, and a call from another thread
  //    would be refused (kWrongThread). A cWave needs a site, which gives
  //    it the window its device notifications come to.
  corvane::cTapi tapi;
  corvane::ControlSite site;
  corvane::cWave wave(site);
  bool done = false;

  // 3. Events. Each handler runs inside the loop and may call the
  //    controls again.
  tapi.Events.CallerID = [](const std::u16string& name, const std::u16string& number) {
    std::printf("caller                       %s <%s>\n", corvane::text::ToUtf8(name).c_str(),
                corvane::text::ToUtf8(number).c_str());
  };
  tapi.Events.Ring = [&](std::int32_t ring) {
    // Answer on the second ring. LineAnswer returns a request id at once;
    // Connected follows when the line has answered.
    if (ring == 2) Say("LineAnswer (request id)", tapi.LineAnswer());
  };
  tapi.Events.Connected = [&] {
    // The line's own audio devices: what we play goes to the caller.
    Say("PlayStart", wave.PlayStart(prompt, tapi.lineGetID(corvane::DEVICECLASS::WAVEOUT)));
  };
  wave.Events.DonePlay = [&] {
    // The prompt has ended: record the caller in the line's own format.
    if (tapi.LineIsConnected() != corvane::CtlTrue) return;
    Say("RecordStartX", wave.RecordStartX(tapi.lineGetID(corvane::DEVICECLASS::WAVEIN), recording, 8000, 16, 1,
                                          8000));
  };
  tapi.Events.Disconnected = [&] {
    // The caller hung up: finish the file and drop our side of the call.
    if (wave.IsRecording() == corvane::CtlTrue) Say("RecordStop", wave.RecordStop());
    Say("LineDrop (request id)", tapi.LineDrop());
  };
  tapi.Events.Idle = [&] { done = true; };
  example::PrintErrors(wave);

  // 4. Open the line as its owner for automated voice (0, 0 are the
  //    defaults) and get the wave control ready.
  Say("cWave.Init", wave.Init());
  const corvane::ResultCode opened = tapi.LineOpen(corvane::LINECALLPRIVILEGE_OWNER,
                                                   corvane::LINEMEDIAMODE_AUTOMATEDVOICE);
  Say("LineOpen", opened);
  if (opened != 0) {  // a service code such as corvane::LINEERR_NODEVICE
    std::fprintf(stderr, "%s\n", corvane::text::ToUtf8(tapi.GetTapiStrError(opened)).c_str());
    return 1;
  }

  // 5. The scripted caller: on a real line this is someone dialling in.
  //    Its steps are timed events on the platform clock, run by the loop.
  const sim::FarEnd caller(0);
  const corvane::TimePoint t = corvane::Clock::Now();
  sim::SetFarEndAudioSource(0, sim::SimAudioSource::Tone(440.0, 0.3));
  caller.OfferCall(t + 200ms, {corvane::platform::LINECALLPARTYID_ADDRESS | corvane::platform::LINECALLPARTYID_NAME,
                               "5550100", "Ada Lovelace"});
  caller.Ring(t + 300ms);
  caller.Ring(t + 1300ms);
  caller.HangUp(t + 1300ms + 4s);

  // 6. The message loop: RunUntil dispatches messages and timed events
  //    until the call is idle (or 30 seconds have passed). A host with a
  //    loop of its own calls GetMessage and DispatchMessage instead.
  const bool finished = corvane::RunUntil([&] { return done; }, 30s);

  // 7. Tidy up before the controls go.
  tapi.DeInit();
  wave.DeInit();
  if (!finished) {
    std::fprintf(stderr, "the call did not end\n");
    return 1;
  }
  return example::ReportRecording(wave, recording);
}

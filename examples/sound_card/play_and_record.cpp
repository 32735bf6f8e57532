// Play a WAV file on the sound card, then record from it.
//
//   play_and_record [--seconds S] PROMPT.wav RECORDING.wav
//
// Plays PROMPT.wav on the default output device, then records S seconds
// (default 2) of 16 kHz 16-bit mono from the default input device into
// RECORDING.wav, and prints what the devices are.
//
// Device -1 is the wave mapper. The machine's sound devices (ALSA) come
// first in the device table after the embedded ones, and the mapper tries
// them first, so on a desktop this plays through the speakers and records
// from the microphone; on a machine without sound it uses the embedded
// (silent) devices. Which ALSA devices there are is ALSA's own
// configuration: ALSA_CONFIG_PATH, ~/.asoundrc and /etc/asound.conf.
#include <corvane/cwave.h>
#include <corvane/text.h>

#include "../common/report.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace std::chrono_literals;
using example::Say;  // prints a step and its result code

namespace {

// The devices of one direction, as the control describes them.
void ListDevices(const corvane::cWave& wave, corvane::InOut direction) {
  for (std::int32_t i = 0; i < wave.NumOfWaveDevices(direction); ++i) {
    corvane::WaveDeviceDetails d;
    if (wave.GetDetailsDevice(i, d, direction) != 0) continue;
    std::printf("%s device %d: %s (%d channels)\n", direction == corvane::WAVEOUT ? "output" : "input", i,
                corvane::text::ToUtf8(d.DeviceName).c_str(), d.DeviceChannels);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 2;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--seconds") == 0) {
    seconds = std::atoi(argv[2]);
    first = 3;
  }
  if (argc - first != 2 || seconds <= 0) {
    std::fprintf(stderr, "usage: %s [--seconds S] PROMPT.wav RECORDING.wav\n", argv[0]);
    return 2;
  }
  const std::u16string prompt = corvane::text::FromUtf8(argv[first]);
  const std::u16string recording = corvane::text::FromUtf8(argv[first + 1]);

  // The control on this thread, on a site that gives it its window.
  corvane::ControlSite site;
  corvane::cWave wave(site);
  bool played = false, recorded = false;
  wave.Events.DonePlay = [&] { played = true; };
  wave.Events.DoneRecord = [&] { recorded = true; };
  // A level for every recorded block, 0 to 128 (MeterIn must be on).
  std::int16_t loudest = 0;
  wave.Events.InMeter = [&](std::int16_t meter) { loudest = std::max(loudest, meter); };
  example::PrintErrors(wave);
  Say("cWave.Init", wave.Init());
  ListDevices(wave, corvane::WAVEOUT);
  ListDevices(wave, corvane::WAVEIN);

  // Play: PlayStart returns at once; DonePlay comes from the loop when the
  // device has played everything. A failure is a code: the control's own
  // (cwave_code::kCannotOpenFile for a missing file) or the platform's
  // (corvane::MMSYSERR_BADDEVICEID, corvane::WAVERR_BADFORMAT, ...), with
  // its text from WaveOutErrText.
  const corvane::ResultCode started = wave.PlayStart(prompt, -1);
  Say("PlayStart", started);
  if (started != 0) {
    std::fprintf(stderr, "%s\n", corvane::text::ToUtf8(wave.WaveOutErrText(started)).c_str());
    return 1;
  }
  corvane::RunUntil([&] { return played; }, 60s);

  // Record: RecordStartX checks the format with the device first, then
  // writes every block to the file until RecordStop.
  wave.MeterIn(corvane::CtlTrue);
  const corvane::ResultCode recording_started = wave.RecordStartX(-1, recording, 16000, 16, 1, 6400);
  Say("RecordStartX", recording_started);
  if (recording_started != 0) {
    std::fprintf(stderr, "%s\n", corvane::text::ToUtf8(wave.WaveInErrText(recording_started)).c_str());
    return 1;
  }
  corvane::RunFor(std::chrono::seconds(seconds));
  Say("RecordStop", wave.RecordStop());
  corvane::RunUntil([&] { return recorded; }, 10s);
  wave.DeInit();

  if (!played || !recorded) {
    std::fprintf(stderr, "the playback or the recording did not end\n");
    return 1;
  }
  std::printf("loudest block %d\n", loudest);
  return example::ReportRecording(wave, recording);
}

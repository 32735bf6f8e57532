/*
 * Plays one stored message through cWave and reports its progress on the console. PlayMessage
 * lists the store, picks the entry by number, has its audio fetched as a file and starts the
 * playback, then runs the message loop itself until DonePlay sets a flag. PlayingOn only works out
 * which device to name in the output; it does not choose the one that plays.
 */
#include "tools/answering_machine/play_message.h"

#include <cstdio>
#include <cstring>

#include "corvane/cwave.h"
#include "corvane/platform/control_container.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/sound_devices.h"
#include "corvane/platform/wave_device.h"
#include "corvane/text.h"

namespace corvane::tools::am {

namespace pf = corvane::platform;
using namespace std::chrono_literals;

namespace {

// The wave device's product name, or "wave out N".
std::string OutputName(std::uint32_t id) {
  pf::WAVEOUTCAPSA caps{};
  if (pf::waveOutGetDevCapsA(id, &caps, sizeof caps) != pf::MMSYSERR_NOERROR) return "wave out " + std::to_string(id);
  // The name may fill the whole array without a terminating zero, so the search for its end is
  // bounded.
  return std::string(caps.szPname, strnlen(caps.szPname, sizeof caps.szPname));
}

}  // namespace

std::string PlayingOn(const std::string& file) {
  // The wave mapper (device -1) tries the machine's sound cards first, in
  // table order, and the embedded default output, which plays to nowhere,
  // when there is none.
  const std::uint32_t devices = pf::waveOutGetNumDevs();
  // The first device with a status is the one named: if id 0 gives none and id 1 does, the text
  // says wave out 1.
  for (std::uint32_t id = 0; id < devices; ++id) {
    pf::SoundDeviceStatus status{};
    if (pf::GetSoundDeviceStatus(true, id, &status) == pf::MMSYSERR_NOERROR)
      return "playing " + file + " on the sound card \"" + OutputName(id) + "\" (wave out " + std::to_string(id) + ")";
  }
  return "no sound card on this machine: playing " + file + " on the simulated \"" + OutputName(0) +
         "\" (wave out 0), which is silent";
}

int PlayMessage(const MessageStore& store, int number) {
  std::string why;
  const auto entries = store.List(&why);
  // No list means the store could not be read. An empty mailbox is a list of size 0 and is turned
  // down by the range check below.
  if (!entries) {
    std::fprintf(stderr, "answering_machine: %s\n", why.c_str());
    return 1;
  }
  if (number < 1 || static_cast<std::size_t>(number) > entries->size()) {
    std::fprintf(stderr, "answering_machine: the %s has %zu message(s); there is no message %d\n",
                 store.Where().c_str(), entries->size(), number);
    return 1;
  }
  // Numbers start at 1 in the order the store lists them, so message 3 is index 2.
  const MessageEntry& e = (*entries)[static_cast<std::size_t>(number - 1)];
  std::printf("message %d: %s, %s (%s), %.1f s, ended by %s\n", number, e.start.c_str(), e.name.c_str(),
              e.number.c_str(), e.seconds, e.ended.c_str());
  const std::optional<StoredAudio> audio = store.Fetch(e, &why);
  if (!audio) {
    std::fprintf(stderr, "answering_machine: cannot fetch message %d: %s\n", number, why.c_str());
    return 1;
  }
  if (!audio->note().empty()) std::printf("%s\n", audio->note().c_str());
  const std::string path = audio->path();

  pf::ControlSite site;
  cWave wave(site);
  // Set by DonePlay and polled by the wait below. It also decides the exit code: a wait that ends
  // without the event returns 1.
  bool done = false;
  wave.Events.DonePlay = [&] { done = true; };
  wave.Events.Err = [](const std::u16string& function, std::int32_t code, const std::u16string& description) {
    std::printf("cWave Err: %s %d %s\n", text::ToAnsi(function).c_str(), code, text::ToAnsi(description).c_str());
  };
  if (ResultCode r = wave.Init()) {
    std::fprintf(stderr, "answering_machine: cWave.Init -> %d\n", r);
    return 1;
  }
  std::int32_t device = -1;  // the default output, through the mapper
  const ResultCode r = wave.PlayStart(text::FromAnsi(path), device);
  if (r != 0) {
    std::fprintf(stderr, "answering_machine: cannot play %s: %d (%s)\n", path.c_str(), r,
                 text::ToAnsi(wave.WaveOutErrText(r)).c_str());
    // Init has succeeded by now, so this way out calls DeInit just as the normal end does.
    wave.DeInit();
    return 1;
  }
  // Audio with a note was fetched into a temporary file, whose name would tell the user nothing,
  // so the message's own file name is shown.
  std::printf("%s\n", PlayingOn(audio->note().empty() ? path : e.file).c_str());
  // Bounded: the message's length and some slack.
  for (int second = 0; !pf::RunUntil([&] { return done; }, 1s) && second < e.seconds + 30; ++second) {
    // Reached after each wait of up to 1 s that ends without DonePlay. For a message of 12.5 s the
    // limit is 42.5, so second runs from 0 to 42 at most.
    std::printf("  %3d%%  %d s\n", wave.GetPositionSlider(), wave.GetPositionSeconds());
    std::fflush(stdout);
    // A control that no longer plays ends the wait early, without using up the slack.
    if (wave.IsPlaying() != CtlTrue) break;
  }
  std::printf("done\n");
  wave.DeInit();
  return done ? 0 : 1;
}

}  // namespace corvane::tools::am

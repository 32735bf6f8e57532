#include "tools/answering_machine/program.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "corvane/error.h"
#include "corvane/platform/clock.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/mmsystem.h"
#include "corvane/platform/sim_audio.h"
#include "tools/answering_machine/callers.h"
#include "tools/answering_machine/log.h"
#include "tools/answering_machine/machine.h"
#include "tools/answering_machine/mailbox.h"
#include "tools/answering_machine/options.h"
#include "tools/answering_machine/play_message.h"
#include "tools/answering_machine/prompts.h"
#include "tools/answering_machine/run_check.h"
#include "tools/answering_machine/speech.h"
#include "tools/wav_file.h"

namespace corvane::tools::am {

namespace {

namespace pf = corvane::platform;

int Fail(const std::string& what) {
  std::fprintf(stderr, "answering_machine: %s\n", what.c_str());
  return 1;
}

int List(const Mailbox& mailbox) {
  std::string why;
  const auto entries = mailbox.Read(&why);
  if (!entries) return Fail(why);
  std::printf("mailbox %s: %zu message(s)\n", mailbox.dir().c_str(), entries->size());
  PrintTable(*entries);
  return 0;
}

int Run(const Options& o) {
  const Mailbox mailbox(o.mailbox);
  std::string why;
  if (!mailbox.Create(&why)) return Fail(why);
  for (const std::string& line : mailbox.RecoverInterrupted()) std::printf("mailbox: %s\n", line.c_str());
  WorkFolder work;
  if (!work.ok()) return Fail("cannot make a work folder for the greeting");
  const std::optional<Prompts> prompts = MakePrompts(work.path(), o.greeting, &why);
  if (!prompts) return Fail(why);
  auto voices = PrepareCallers(DefaultCallers(), work.path(), &why);
  if (!voices) return Fail(why);
  StopSpeech();

  MachineSetup setup;
  setup.rings = o.rings;
  setup.calls = o.calls > 0 ? o.calls : static_cast<int>(voices->size());
  setup.maxSeconds = o.maxSeconds;
  setup.silenceSeconds = o.silenceSeconds;
  setup.greetingPath = prompts->greetingPath;
  setup.beepPath = prompts->beepPath;
  setup.recordFormat = RecordFormatOf(o).value_or(pf::sim::LineAudioFormat());
  setup.interactiveMeter = !o.virtualTime && ::isatty(STDOUT_FILENO) == 1;

  std::printf("Corvane answering machine on simulated line 0 (%s time): %d call(s), answer after %d ring(s), "
              "messages up to %.0f s, ended after %.1f s of quiet; recording %s; mailbox %s\n",
              o.virtualTime ? "virtual" : "real", setup.calls, setup.rings, setup.maxSeconds, setup.silenceSeconds,
              DescribeFormat(setup.recordFormat).c_str(), mailbox.dir().c_str());
  std::printf("greeting: %s\n", o.greeting.empty() ? "spoken by espeak-ng" : o.greeting.c_str());

  const int calls = setup.calls;
  StartLog();
  Machine machine(setup, mailbox);
  FarEndScript farEnd(std::move(*voices), calls);
  if (!machine.Start()) return 1;
  farEnd.Start();
  // Bounded: each call gets its longest message and a minute for the rest.
  const auto limit = std::chrono::seconds(static_cast<long>(calls * (o.maxSeconds + 60)));
  const bool finished = pf::RunUntil([&] { return machine.Done() && farEnd.Finished(); }, limit);
  machine.Stop();
  if (!finished) std::printf("the calls did not finish within %lld s\n", static_cast<long long>(limit.count()));
  const bool ok = CheckRun(mailbox, machine.Calls(), farEnd, o.maxSeconds) && finished;
  std::printf("try next: --list shows the mailbox, --play 1 plays its first message (with --mailbox %s)\n",
              mailbox.dir().c_str());
  return ok ? 0 : 1;
}

}  // namespace

int RunAnsweringMachine(int argc, char** argv) {
  Options o;
  if (const int code = ParseOptions(argc, argv, o); code >= 0) return code;
  try {
    if (o.virtualTime) pf::Clock::UseVirtualTime();
    if (o.list) return List(Mailbox(o.mailbox));
    if (o.play > 0) return PlayMessage(Mailbox(o.mailbox), o.play);
    return Run(o);
  } catch (const corvane::Error& e) {
    return Fail("error " + std::to_string(e.number()) + ": " + e.what());
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

}  // namespace corvane::tools::am

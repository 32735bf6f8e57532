/*
 * Carries one invocation of the answering machine from its parsed options to an exit code. A
 * mailbox command (list, play, save, delete) opens the store, acts and returns. Otherwise the run
 * opens the folder and the store, recovers earlier messages, makes the prompts and the optional
 * services, and hands over to the scripted simulated line or the real SIP line. Both build their
 * machines from one setup, whose callback passes each kept message to the store and then to the
 * mail. Both stop the machines before a last send and a check of the mailbox, which decides the
 * exit code.
 */
#include "tools/answering_machine/program.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "corvane/error.h"
#include "corvane/platform/clock.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/mmsystem.h"
#include "corvane/platform/sim_audio.h"
#include "tools/answering_machine/callers.h"
#include "tools/answering_machine/drain.h"
#include "tools/answering_machine/log.h"
#include "tools/answering_machine/machine.h"
#include "tools/answering_machine/metrics.h"
#include "tools/answering_machine/mailbox.h"
#include "tools/answering_machine/message_waiting.h"
#include "tools/answering_machine/new_message_mail.h"
#include "tools/answering_machine/options.h"
#include "tools/answering_machine/owner_caller.h"
#include "tools/answering_machine/owner_menu.h"
#include "tools/answering_machine/owner_session.h"
#include "tools/answering_machine/prompt_cache.h"
#include "tools/answering_machine/play_message.h"
#include "tools/answering_machine/postgres_store.h"
#include "tools/answering_machine/prompts.h"
#include "tools/answering_machine/readiness.h"
#include "tools/answering_machine/run_check.h"
#include "tools/answering_machine/sip_line.h"
#include "tools/answering_machine/speech.h"
#include "tools/answering_machine/store_options.h"
#include "tools/answering_machine/web_service.h"
#include "tools/wav_file.h"

namespace corvane::tools::am {

namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;

// Returns the exit code 1, so that a caller can report and leave in one statement: return
// Fail(why).
int Fail(const std::string& what) {
  std::fprintf(stderr, "answering_machine: %s\n", what.c_str());
  return 1;
}

int List(const MessageStore& store) {
  std::string why;
  // An absent value means the store could not be read, with the reason in `why`; an empty mailbox
  // is a success that lists 0 messages.
  const auto entries = store.List(&why);
  if (!entries) return Fail(why);
  std::printf("%s: %zu message(s)\n", store.Where().c_str(), entries->size());
  PrintTable(*entries);
  return 0;
}

// Marks message `number` (from 1, as --list counts) saved or deleted; a
// deleted one is gone when the command ends, which is its whole session.
int ChangeState(const MessageStore& store, int number, MessageState state) {
  std::string why;
  const auto entries = store.List(&why);
  if (!entries) return Fail(why);
  // Only the upper bound is tested, since RunAnsweringMachine passes a number above 0. With 3
  // messages, 3 picks index 2 below and 4 is refused.
  if (number > static_cast<int>(entries->size()))
    return Fail("there is no message " + std::to_string(number) + " (the mailbox holds " +
                std::to_string(entries->size()) + ")");
  const MessageEntry& entry = (*entries)[static_cast<std::size_t>(number - 1)];
  const std::string& file = entry.file;
  if (!store.SetState(entry, state, &why)) return Fail(why);
  // SetState only marks the message; RemoveDeleted is what takes it away, and its lines are the
  // report of a deletion.
  if (state == MessageState::kDeleted) {
    for (const std::string& line : store.RemoveDeleted()) std::printf("mailbox: %s\n", line.c_str());
  } else {
    std::printf("mailbox: %s is %s\n", file.c_str(), StateName(state));
  }
  return 0;
}

// The owner's menu: its PIN and its prompts, spoken into the cache once.
struct OwnerAccess {
  std::string pin;
  // Null while owner access is off: SetupOf and RunScript test this pointer, not the PIN.
  std::unique_ptr<PromptCache> prompts;
  // The writes go through volatile because the string is freed right after, and the compiler could
  // drop plain stores that nothing reads again.
  ~OwnerAccess() {
    for (char& c : pin) reinterpret_cast<volatile char&>(c) = 0;
  }
};

// True does not mean that the owner has access: it is also returned when there is no PIN, with
// access.prompts left null. False is kept for a PIN that could not be read or prompts that could
// not be prepared, and ends the run.
bool PrepareOwner(const Options& o, const std::string& work, bool scripted, OwnerAccess& access, std::string* error) {
  if (!ReadOwnerPin(o.ownerPinFile, access.pin, error)) return false;
  // The walk-through's owner on the simulated line needs one; no one else
  // can call that line.
  const bool madeUp = access.pin.empty() && scripted;
  if (madeUp) access.pin = RunPin();
  if (access.pin.empty()) {
    if (!o.ownerNumber.empty()) std::printf("owner access is off: no PIN (--owner-pin-file or CORVANE_OWNER_PIN)\n");
    return true;
  }
  // The folder is the one given, else the default one, else one inside the run's work folder.
  // Which of them was taken decides below whether a failure may be retried.
  std::string dir = o.promptCache.empty() ? DefaultPromptCacheDir() : o.promptCache;
  if (dir.empty()) dir = work + "/prompts";
  const Voice voice{"en", 175, 50};
  access.prompts = std::make_unique<PromptCache>(dir, voice);
  Words all = OwnerMenu::Phrases();
  const Words more = NumberAndTimeVocabulary();
  all.insert(all.end(), more.begin(), more.end());
  // std::unique drops only equal neighbours, so the sort must come first. A phrase that both the
  // menu and the number vocabulary use is then prepared once, and all.size() counts distinct
  // phrases in the line printed below.
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  if (!access.prompts->Prepare(all, error)) {
    // The usual cache folder may not be writable here: the run's own
    // folder does, spoken anew each run.
    if (!o.promptCache.empty() || dir == work + "/prompts") return false;
    std::printf("the prompt cache %s cannot be used (%s); speaking the prompts for this run only\n", dir.c_str(),
                error ? error->c_str() : "");
    dir = work + "/prompts";
    // The folder is fixed when a cache is constructed, so a new one replaces the first. When this
    // second try succeeds, `error` may still hold the text of the first failure, although the
    // function returns true.
    access.prompts = std::make_unique<PromptCache>(dir, voice);
    if (!access.prompts->Prepare(all, error)) return false;
  }
  std::printf("owner access on%s%s%s; prompts in %s (%d of %zu spoken now)\n",
              o.ownerNumber.empty() ? "" : " for calls from ", o.ownerNumber.c_str(),
              madeUp ? " (with a PIN made up for the walk-through's owner)" : "", dir.c_str(), access.prompts->Spoken(),
              all.size());
  return true;
}

// Before a run's check: what the store could not take yet gets one more try.
void SendBeforeCheck(MessageStore& store) {
  for (const std::string& line : store.SendWaiting()) std::printf("mailbox: %s\n", line.c_str());
}

// The options whose readers know only the mailbox folder: their names, or
// empty when none is given. (The owner's menu and message waiting read
// the store.)
std::string ReadersOfTheFolder(const Options& o) {
  std::string names;
  // Joins the names with commas: with both options given the result is "--web (the mailbox page),
  // --mail-to (new-message mail)", which Run puts at the head of its refusal.
  const auto add = [&](bool given, const char* name) {
    if (given) names += (names.empty() ? "" : ", ") + std::string(name);
  };
  add(!o.web.empty(), "--web (the mailbox page)");
  add(!o.mail.to.empty(), "--mail-to (new-message mail)");
  return names;
}

// Set by Run for the run's machines, whatever line they answer.
const OwnerAccess* g_owner = nullptr;
// Set together with g_owner and read only while that is set, as the work folder of the owner's
// calls.
std::string g_work;

// The owner's fields are filled in together or not at all, so a machine never gets a PIN without
// the prompts to go with it. The setup keeps plain pointers to the prompts and the store, which
// must therefore outlive every machine made from it; Run owns both.
MachineSetup SetupOf(const Options& o, const Prompts& prompts, MessageStore& store, NewMessageMail* mail) {
  MachineSetup setup;
  if (g_owner && g_owner->prompts) {
    setup.ownerNumber = o.ownerNumber;
    setup.ownerPin = g_owner->pin;
    setup.prompts = g_owner->prompts.get();
    setup.workDir = g_work;
    setup.store = &store;
  }
  setup.rings = o.rings;
  setup.earlyMedia = o.earlyMedia;
  setup.calls = o.calls;
  setup.maxSeconds = o.maxSeconds;
  setup.silenceSeconds = o.silenceSeconds;
  setup.greetingPath = prompts.greetingPath;
  setup.beepPath = prompts.beepPath;
  // Without a chosen format the simulated line's format fills the field and recordLineFormat is
  // set, so the two must be derived from the same RecordFormatOf result. PrintSetup then names the
  // line's own format instead of this one.
  setup.recordFormat = RecordFormatOf(o).value_or(pf::sim::LineAudioFormat());
  setup.recordLineFormat = !RecordFormatOf(o);
  setup.interactiveMeter = !o.virtualTime && ::isatty(STDOUT_FILENO) == 1;
  // Runs for each message a machine keeps. The store goes first because it takes the entry by
  // reference and may change it; the mail is then given the same entry. Both are captured without
  // ownership, and `mail` is null when no mail was asked for.
  setup.messageKept = [&store, mail](KeptMessage& kept) {
    for (const std::string& line : store.Kept(kept.entry)) Log("mailbox: " + line);
    if (mail) mail->Kept(kept.entry);
  };
  return setup;
}

void PrintSetup(const std::string& line, const MachineSetup& setup, const Options& o, const Mailbox& mailbox) {
  // A count of 0 stands for no limit. RunScript has replaced a 0 by the number of its callers
  // before it comes here.
  const std::string calls = setup.calls > 0 ? std::to_string(setup.calls) + " call(s)" : "calls until interrupted";
  std::printf("Corvane answering machine on %s: %s, answer after %d ring(s), messages up to %.0f s, ended after %.1f s "
              "of quiet; recording %s; mailbox %s\n",
              line.c_str(), calls.c_str(), setup.rings, setup.maxSeconds, setup.silenceSeconds,
              setup.recordLineFormat ? "the line's own format" : DescribeFormat(setup.recordFormat).c_str(),
              mailbox.dir().c_str());
  std::printf("greeting: %s\n", o.greeting.empty() ? "spoken by espeak-ng" : o.greeting.c_str());
}

void PrintNextSteps(const Options& o) {
  // For a database only the option's name is printed, not its value, since a connection string can
  // carry a password.
  const std::string with = o.store.kind == "folder" ? "--mailbox " + o.mailbox
                                                     : "--store " + o.store.kind + " and its --store-conninfo";
  std::printf("try next: --list shows the mailbox, --play 1 plays its first message (with %s)\n", with.c_str());
}

// The embedded line: a scripted series of callers, each message checked
// against what its caller said.
int RunScript(const Options& o, MessageStore& store, const Prompts& prompts, const std::string& work,
              NewMessageMail* mail) {
  const Mailbox& mailbox = store.folder();
  std::string why;
  auto voices = PrepareCallers(DefaultCallers(), work, &why);
  if (!voices) return Fail(why);
  // The greeting, the owner's prompts and the callers' voices have all been prepared by now;
  // anything more to be spoken has to come before this.
  StopSpeech();
  MachineSetup setup = SetupOf(o, prompts, store, mail);
  // Has to be read before the voices are moved into farEnd below.
  if (setup.calls == 0) setup.calls = static_cast<int>(voices->size());
  PrintSetup(std::string("simulated line 0 (") + (o.virtualTime ? "virtual" : "real") + " time)", setup, o, mailbox);

  // Taken before the owner's call is added: with 3 callers and an owner, farEnd is told 3 calls
  // while the machine answers 4.
  const int calls = setup.calls;
  // Then the owner calls in to hear the counts.
  std::unique_ptr<OwnerCallerScript> owner;
  if (g_owner && g_owner->prompts) {
    owner = std::make_unique<OwnerCallerScript>(g_owner->pin, *g_owner->prompts, store);
    ++setup.calls;
  }
  StartLog();
  Machine machine(setup, mailbox);
  FarEndScript farEnd(std::move(*voices), calls);
  if (!machine.Start()) return 1;
  // The machine is started first, so that it is on the line when the first caller rings. The owner
  // is tied to farEnd and calls after the scripted callers.
  farEnd.Start();
  if (owner) owner->StartAfter(farEnd);
  // Bounded: each call gets its longest message and a minute for the rest.
  const auto limit = std::chrono::seconds(static_cast<long>(setup.calls * (o.maxSeconds + 60)));
  // The limit counts the owner's call too: 4 calls of at most 120 s give 4 * (120 + 60) = 720 s.
  // Running into it does not skip the checks below, but makes the run fail.
  const bool finished =
      pf::RunUntil([&] { return machine.Done() && farEnd.Finished() && (!owner || owner->Finished()); }, limit);
  machine.Stop();
  if (!finished) std::printf("the calls did not finish within %lld s\n", static_cast<long long>(limit.count()));
  std::vector<CallRecord> callers;
  // The owner's call is left out because farEnd holds only the scripted callers, and CheckRun
  // compares these records with them.
  for (const CallRecord& c : machine.Calls())
    if (!c.owner) callers.push_back(c);
  const bool heard = !owner || owner->Check();
  SendBeforeCheck(store);
  // CheckRun stands first in the condition so that it runs even when the calls did not finish or
  // the owner's check failed.
  const bool ok = CheckRun(store, callers, farEnd, o.maxSeconds) && finished && heard;
  PrintNextSteps(o);
  return ok ? 0 : 1;
}

// The mailbox page outlives the scripted calls: it serves until the
// program is interrupted.
void ServeUntilInterrupted(const WebService& web) {
  std::printf("serving the mailbox page at %s until interrupted\n", web.url().c_str());
  // The loop below can last for hours, and a stdout that goes to a pipe or a file would hold the
  // address back in its buffer until then.
  std::fflush(stdout);
  const StopSignalWatch signals;
  while (!signals.Any()) pf::RunUntil([&] { return signals.Any(); }, 200ms);
  std::printf("interrupted: the mailbox page stops\n");
}

// Only the two outcomes are logged; the states in between pass silently.
void ShowRegistration(pf::sip::SipRegistration state, const std::string& registrar) {
  switch (state) {
    case pf::sip::SipRegistration::kRegistered:
      Log("registered with " + registrar);
      break;
    case pf::sip::SipRegistration::kFailed:
      Log("FAILED: " + registrar + " refused the registration or did not answer (a wrong user or password?)");
      break;
    default:
      break;
  }
}

// Serves the machines' figures for as long as it lives.
struct FiguresWhile {
  FiguresWhile(MetricsService* service, std::function<MachineFigures()> figures) : metrics(service) {
    if (metrics) metrics->SetFigures(std::move(figures));
  }
  // The function handed over refers to locals of RunSipLine, while the service belongs to Run and
  // lives on. It has to be replaced before those locals go.
  ~FiguresWhile() {
    if (metrics) metrics->SetFigures({});
  }
  MetricsService* metrics;
};

// The real SIP line: a machine on each of its lines answers whoever calls
// until --calls calls are over or the program is interrupted (Ctrl-C),
// then the mailbox they share is checked.
int RunSipLine(const Options& o, pf::sip::SipLineConfig& config, MessageStore& store, const Prompts& prompts,
               NewMessageMail* mail, MetricsService* metrics) {
  const Mailbox& mailbox = store.folder();
  StopSpeech();
  std::string why;
  // The line has to be installed before the machines are made, as they start on the lines it
  // provides.
  if (!InstallSipLine(config, &why)) return Fail(why);
  // A machine on each of the port's lines, one call each.
  const int lines = static_cast<int>(config.accounts[0].appearances);
  const std::string& user = config.accounts[0].user;
  const MachineSetup setup = SetupOf(o, prompts, store, mail);
  PrintSetup("SIP line sip:" + user + "@" + SipLineAddress(config), setup, o, mailbox);
  std::printf("taking up to %d call(s) at once; one more gets 486 Busy Here\n", lines);
  if (!o.sipRegister.empty()) std::printf("registering with %s as %s\n", o.sipRegister.c_str(), user.c_str());
  std::fflush(stdout);

  StartLog();
  // Watched from before the first line opens: a Ctrl-C or SIGTERM while
  // the others still open ends the run as it would later, not the process.
  const StopSignalWatch signals;
  std::vector<std::unique_ptr<Machine>> machines;
  for (int i = 0; i < lines; ++i) {
    // Each machine gets its own copy, so the line number, the call count and the log prefix set
    // here leave the shared setup as it was; over() still reads the real --calls from that one.
    MachineSetup one = setup;
    one.line = i;
    one.calls = 0;  // they end together, when all of them have seen --calls
    if (lines > 1) {
      one.logPrefix = "line " + std::to_string(i) + ": ";
      one.interactiveMeter = false;  // one meter line would hide the others
    }
    machines.push_back(std::make_unique<Machine>(one, mailbox));
    if (!machines.back()->Start()) return 1;
  }
  // The lines listen and the machines are on them.
  NotifyServiceManager("READY=1\nSTATUS=taking up to " + std::to_string(lines) + " call(s) at once");
  const LoopLag lag;
  // Declared after `machines` and `lag`, so it is destroyed before them and the service lets go of
  // the function while both still exist.
  const FiguresWhile figures{metrics, [&] { return CollectFigures(machines, lag, config.maxQueueWait); }};
  // The option may have a fraction: going through duration<double> keeps 2.5 as two and a half
  // seconds in the clock's ticks, where whole seconds would make it 2.
  Drain drain(std::chrono::duration_cast<Drain::Clock::duration>(std::chrono::duration<double>(o.service.drainSeconds)));
  // The message summary subscribers see follows the mailbox, whoever
  // changes it.
  const auto summary = [](const MessageCounts& c) {
    (void)pf::sip::SetMessageSummary(0, c.newMessages, c.oldMessages);
    Log("message waiting: " + std::to_string(c.newMessages) + " new, " + std::to_string(c.oldMessages) + " saved");
  };
  // The folder's index tells of each change; a database is read every few
  // seconds.
  const std::unique_ptr<MessageWatch> messageWatch = o.store.kind == "folder"
                                                         ? std::make_unique<MessageWatch>(mailbox, summary)
                                                         : std::make_unique<MessageWatch>(store, summary);
  messageWatch->Start();
  // What the database could not take waits in the folder and is sent again.
  auto nextSend = Drain::Clock::now() + kSendRetryPeriod;
  // Adds up the calls of all lines: with --calls 3, two finished on one line and one on another
  // end the run. The test is >= because several lines can finish a call within one slice and pass
  // the number. With --calls 0 this never becomes true.
  const auto over = [&] {
    int finished = 0;
    for (const auto& m : machines) finished += m->Finished();
    return setup.calls > 0 && finished >= setup.calls;
  };
  const auto busy = [&] {
    for (const auto& m : machines)
      if (m->Busy()) return true;
    return false;
  };
  // The loop serves the lines while it waits; short slices so a signal is
  // seen at once, and so is where the registration stands.
  pf::sip::SipRegistration registration = pf::sip::SipRegistration::kNone;
  bool stopping = false;  // told the service manager
  while (!over()) {
    const Drain::Step step = drain.Next(signals.Seen(), busy(), Drain::Clock::now());
    if (step == Drain::Step::kEnd) break;
    // The loop goes on after this step: calls in progress keep being served until over() holds or
    // a later step is kEnd.
    if (step == Drain::Step::kStopTakingCalls) {
      pf::sip::SetSipLinesTakingCalls(false);
      NotifyServiceManager("STOPPING=1\nSTATUS=draining: no new calls");
      stopping = true;
      std::printf("\ndraining: no new calls; the calls in progress have up to %g s to end\n", o.service.drainSeconds);
      std::fflush(stdout);
    }
    if (Drain::Clock::now() >= nextSend) {
      for (const std::string& line : store.SendWaiting()) Log("mailbox: " + line);
      // Counted from the end of the send, not its start, so a send that took longer than the
      // period is not followed at once by the next.
      nextSend = Drain::Clock::now() + kSendRetryPeriod;
    }
    // The slice ends early only when the count changes. With one request already seen and a drain
    // under way, a test for any request at all would end each wait at once and keep the loop
    // spinning; this way only the second one cuts it short.
    const int terms = signals.Seen().terms;
    pf::RunUntil([&] { return over() || signals.Seen().terms != terms || signals.Seen().interrupted; }, 200ms);
    // The registration is asked for on each turn, but compared with the last state seen, so a
    // state is logged once and not with every slice.
    if (const auto now = pf::sip::SipLineRegistration(0); now != registration) {
      registration = now;
      ShowRegistration(now, o.sipRegister);
    }
  }
  // A drain has already sent STOPPING=1, so this covers only the ends without one, such as --calls
  // reached.
  if (!stopping) NotifyServiceManager("STOPPING=1\nSTATUS=ending");
  // When the loop ended because over() held, the reason can still be kNone and neither line is
  // printed.
  if (drain.reason() == Drain::Reason::kInterrupted) {
    std::printf("\ninterrupted: ending the calls in progress\n");
  } else if (drain.reason() != Drain::Reason::kNone) {
    std::printf("drained (%s): ending the calls in progress\n", Drain::Describe(drain.reason()));
  }
  std::vector<CallRecord> calls;
  // Each machine is stopped before its records are copied, so they are final. The list runs line
  // by line, not in the order in which the calls came.
  for (const auto& m : machines) {
    m->Stop();
    calls.insert(calls.end(), m->Calls().begin(), m->Calls().end());
  }
  pf::sip::EndMessageSummaries();
  pf::sip::SipLineTraffic all;
  for (int i = 0; i < lines; ++i) {
    const pf::sip::SipLineTraffic t = pf::sip::SipLineTrafficOf(static_cast<pf::DWORD>(i));
    all.rtpSent += t.rtpSent;
    all.rtpReceived += t.rtpReceived;
    all.rtpIgnored += t.rtpIgnored;
    all.rtcpSent += t.rtcpSent;
    all.rtcpReceived += t.rtcpReceived;
  }
  std::printf("RTP packets: %llu sent, %llu received, %llu ignored\n", static_cast<unsigned long long>(all.rtpSent),
              static_cast<unsigned long long>(all.rtpReceived), static_cast<unsigned long long>(all.rtpIgnored));
  std::printf("RTCP reports: %llu sent, %llu received\n", static_cast<unsigned long long>(all.rtcpSent),
              static_cast<unsigned long long>(all.rtcpReceived));
  // Comes after all machines have stopped, so that none of them keeps another message between this
  // send and the check.
  SendBeforeCheck(store);
  const bool ok = CheckMailbox(store, calls);
  PrintNextSteps(o);
  return ok ? 0 : 1;
}

int Run(const Options& o) {
  std::string why;
  // Refused before any folder or connection is made. `why` is assigned only when the store is not
  // the folder.
  if (o.store.kind != "folder" && !(why = ReadersOfTheFolder(o)).empty())
    return Fail(why + " read the mailbox folder, not a --store " + o.store.kind + " database; run it without them");
  const Mailbox mailbox(o.mailbox);
  std::optional<pf::sip::SipLineConfig> sip;
  // Whether `sip` holds a value decides the rest of the run: a real line if it does, the scripted
  // callers if not.
  if (!o.sipListen.empty() && !(sip = SipLineConfigOf(o, &why))) return Fail(why);
  if (!sip && !o.service.metrics.empty()) return Fail("--metrics: serves the figures of SIP lines; give --sip-listen");
  // Clears the passwords on every way out of Run, the early returns and exceptions included. It
  // refers to `sip` and is declared after it, so it runs while the configuration still exists.
  struct Wiper {
    std::optional<pf::sip::SipLineConfig>& config;
    ~Wiper() {
      if (config) WipePasswords(*config);
    }
  } wiper{sip};
  // Needed with a database too: the machines record into this folder, and messages wait there
  // until they are sent.
  if (!mailbox.Create(&why)) return Fail(why);
  const std::unique_ptr<MessageStore> store = OpenStore(o.store, o.mailbox, true, &why);
  if (!store) return Fail(why);
  if (o.store.kind != "folder") std::printf("messages go to the %s\n", store->Where().c_str());
  // Read before Recover, which may change the mailbox: KeptEarlier below gets the messages that
  // were indexed when the program started.
  const auto indexed = mailbox.Read(nullptr);
  for (const std::string& line : store->Recover()) std::printf("mailbox: %s\n", line.c_str());
  std::unique_ptr<NewMessageMail> mail;
  if (!o.mail.to.empty() && !(mail = NewMessageMail::Start(o.mail, mailbox, &why))) return Fail(why);
  if (mail && indexed) mail->KeptEarlier(*indexed, mailbox);
  // Holds the files of the greeting, and the owner's prompts when no cache folder can be used, so
  // it must live until the machines have stopped.
  WorkFolder work;
  if (!work.ok()) return Fail("cannot make a work folder for the greeting");
  const std::optional<Prompts> prompts = MakePrompts(work.path(), o.greeting, &why);
  if (!prompts) return Fail(why);
  OwnerAccess owner;
  if (!PrepareOwner(o, work.path(), !sip, owner, &why)) return Fail(why);
  // Points at a local variable. Unset is declared after `owner` and so clears the pointer before
  // the PIN and the prompts are destroyed, also when an exception ends the run.
  g_owner = &owner;
  g_work = work.path();
  struct Unset {
    ~Unset() { g_owner = nullptr; }
  } unset;
  std::unique_ptr<WebService> web;
  if (!o.web.empty()) {
    if (!(web = WebService::Start(o, mailbox, &why))) return Fail(why);
    std::printf("mailbox page: %s\n", web->url().c_str());
    std::fflush(stdout);
  }
  // Declared after `web`, whose pointer it is started with, so that it is destroyed first.
  std::unique_ptr<MetricsService> metrics;
  // An empty `why` tells "no metrics asked for" from a failure on the next line, as both give
  // null. PrepareOwner can succeed on its second folder and leave the first failure's text here,
  // which would then end the run for no reason.
  why.clear();
  if (sip && !(metrics = MetricsService::Start(o, web.get(), &why)) && !why.empty()) return Fail(why);
  if (metrics) {
    std::printf("health and metrics: %s\n", metrics->url().c_str());
    std::fflush(stdout);
  }
  if (sip) return RunSipLine(o, *sip, *store, *prompts, mail.get(), metrics.get());
  // Kept while the page is served: the exit code tells how the scripted calls went, however long
  // the page stays up afterwards.
  const int result = RunScript(o, *store, *prompts, work.path(), mail.get());
  if (web) ServeUntilInterrupted(*web);
  return result;
}

}  // namespace

int RunAnsweringMachine(int argc, char** argv) {
  Options o;
  // A code of 0 or more means the program ends here with it; a negative one means go on.
  if (const int code = ParseOptions(argc, argv, o); code >= 0) return code;
  try {
    // Switched before any store or machine is made, so that none of them starts on real time.
    if (o.virtualTime) pf::Clock::UseVirtualTime();
    if (o.list || o.play > 0 || o.save > 0 || o.remove > 0) {
      std::string why;
      const std::unique_ptr<MessageStore> store = OpenStore(o.store, o.mailbox, false, &why);
      if (!store) return Fail(why);
      if (o.list) return List(*store);
      if (o.play > 0) return PlayMessage(*store, o.play);
      // Reached only with a save or remove number above 0. Save goes first: with save 2 and remove
      // 3, only message 2 is changed.
      return ChangeState(*store, o.save > 0 ? o.save : o.remove, o.save > 0 ? MessageState::kSaved : MessageState::kDeleted);
    }
    return Run(o);
  } catch (const corvane::Error& e) {
    // This handler stands before the general one so that the error's number is printed too.
    // Catching here also makes sure the stack is unwound, and with it that the destructors which
    // wipe the PIN and the passwords run.
    return Fail("error " + std::to_string(e.number()) + ": " + e.what());
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

}  // namespace corvane::tools::am

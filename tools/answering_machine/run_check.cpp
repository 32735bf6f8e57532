#include "tools/answering_machine/run_check.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "corvane/platform/sim_audio.h"
#include "tools/answering_machine/heard_check.h"
#include "tools/wav_file.h"

extern char** environ;

namespace corvane::tools::am {

namespace pf = corvane::platform;

namespace {

constexpr int kLineRate = 8000;
constexpr int kBlock = static_cast<int>(kBlockSeconds * kLineRate);
// A sample at least this loud is part of the caller's words (about -36 dBFS).
constexpr int kVoiceLevel = 500;
// Silence cutting keeps the last loud block and at most four blocks after
// it; one block more for where the words end inside a block, and one for
// the cutter's loudness test (one sample a block, at a lower level than
// kVoiceLevel), which may find a block after the words loud. Without the
// cut the silent caller's message would end in four seconds of quiet.
constexpr int kMaxTailBlocks = 7;
constexpr int kSearch = 400;  // alignment search around the first words, samples

const char* EndingName(Ending e) {
  switch (e) {
    case Ending::kHangUp:
      return "hangup";
    case Ending::kHash:
      return "#";
    case Ending::kSilence:
      return "silence";
  }
  return "?";
}

struct Extent {
  long first = -1, last = -1;  // first and last loud sample; -1: none
  long Length() const { return first < 0 ? 0 : last - first + 1; }
};

Extent VoiceExtent(const std::vector<std::int16_t>& s) {
  Extent e;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (std::abs(s[i]) >= kVoiceLevel) {
      if (e.first < 0) e.first = static_cast<long>(i);
      e.last = static_cast<long>(i);
    }
  return e;
}

// Normalised correlation of the reference's words with the message shifted
// by `lag` (message index = reference index + lag); what the message lacks
// counts as silence.
double Correlation(const std::vector<std::int16_t>& ref, Extent words, const std::vector<std::int16_t>& msg,
                   long lag) {
  return am::Correlation(msg, words.first + lag, ref, words.first, words.Length());
}

// Runs a program with arguments (no shell) and returns its standard output;
// nullopt when it cannot run or fails.
std::optional<std::string> RunProgram(const std::vector<std::string>& args) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", 0, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  if (spawned == 0) {
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

// What soxi says of a file: its length in seconds, rate and channels.
std::string SoxiProblem(const std::string& path, const Audio& audio) {
  const auto seconds = RunProgram({"soxi", "-D", path});
  const auto rate = RunProgram({"soxi", "-r", path});
  const auto channels = RunProgram({"soxi", "-c", path});
  if (!seconds || !rate || !channels) return "soxi cannot read it";
  if (std::fabs(std::atof(seconds->c_str()) - audio.Seconds()) > 0.001) return "soxi gives another length";
  if (std::atol(rate->c_str()) != static_cast<long>(audio.format.nSamplesPerSec) ||
      std::atol(channels->c_str()) != audio.format.nChannels)
    return "soxi gives another format";
  return {};
}

struct Verdict {
  std::vector<std::string> problems;
  double correlation = 0;
  double saidSeconds = 0, heldSeconds = 0, tailSeconds = 0;
};

// Compares one kept message with what its caller sent.
Verdict CheckMessage(const MessageStore& store, const KeptMessage& kept, const FarEndCall& far,
                     const CallerVoice& voice, double maxSeconds) {
  Verdict v;
  std::string why;
  const std::optional<StoredAudio> stored = store.Fetch(kept.entry, &why);
  if (!stored) {
    v.problems.push_back("the store does not give it: " + why);
    return v;
  }
  const std::string path = stored->path();
  const std::optional<Audio> audio = ReadWav(path, &why);
  if (!audio) {
    v.problems.push_back("the file does not read: " + why);
    return v;
  }
  if (std::string s = SoxiProblem(path, *audio); !s.empty()) v.problems.push_back(s);
  if (std::fabs(kept.entry.seconds - audio->Seconds()) > 0.006) v.problems.push_back("the index gives another length");
  const std::optional<Audio> onLine = Convert(*audio, pf::sim::LineAudioFormat(), &why);
  if (!onLine) {
    v.problems.push_back(why);
    return v;
  }
  const std::vector<std::int16_t> msg = Samples16(*onLine);
  // The machine's own limit may end a message before the caller does.
  const double recorded = std::chrono::duration<double>(kept.endedAt - kept.startedAt).count();
  const bool cutAtLimit = kept.entry.ended == "max-seconds" && recorded >= maxSeconds - kBlockSeconds;
  if (kept.entry.ended != EndingName(voice.caller.ending) && !cutAtLimit)
    v.problems.push_back(std::string("ended by ") + kept.entry.ended + ", the caller's script ends by " +
                         EndingName(voice.caller.ending));
  if (!far.speechStart) {
    v.problems.push_back("the caller never spoke");
    return v;
  }
  // What the caller said until the message ended.
  const double sentSeconds = std::chrono::duration<double>(kept.endedAt - *far.speechStart).count();
  std::vector<std::int16_t> said = voice.samples;
  said.resize(std::min(said.size(), static_cast<std::size_t>(std::max(0.0, sentSeconds) * kLineRate)));
  const Extent saidWords = VoiceExtent(said);
  const Extent heldWords = VoiceExtent(msg);
  v.saidSeconds = static_cast<double>(saidWords.Length()) / kLineRate;
  v.heldSeconds = static_cast<double>(heldWords.Length()) / kLineRate;
  if (saidWords.first < 0 || heldWords.first < 0) {
    v.problems.push_back("no words in the message");
    return v;
  }
  const long guess = heldWords.first - saidWords.first;
  for (long lag = guess - kSearch; lag <= guess + kSearch; ++lag)
    v.correlation = std::max(v.correlation, Correlation(said, saidWords, msg, lag));
  if (v.correlation < kMinCorrelation) v.problems.push_back("it does not sound like what the caller said");
  if (std::labs(heldWords.Length() - saidWords.Length()) > kBlock)
    v.problems.push_back("its words are not as long as the caller's (more than one block apart)");
  const long tail = static_cast<long>(msg.size()) - 1 - heldWords.last;
  v.tailSeconds = static_cast<double>(tail) / kLineRate;
  if (tail > kMaxTailBlocks * kBlock) v.problems.push_back("its quiet tail was not cut");
  return v;
}

// The index and the folder agree: every entry names a readable file of
// the length it gives, every WAV file has one entry, no half-written
// recording is left.
// Whether the owner deleted `file` since it was kept (by phone, on the
// page, with --delete): its latest line in the index says so.
bool DeletedByOwner(const std::vector<MessageEntry>& entries, const std::string& file) {
  const auto latest = std::find_if(entries.rbegin(), entries.rend(), [&](const MessageEntry& e) { return e.file == file; });
  return latest != entries.rend() && (latest->state == "removed" || latest->state == "deleted");
}

// The index against this run's own messages: other machines may share the
// folder and be writing theirs, so only the files this run kept are looked
// at (each named once, reading, as long as its line says), with the index
// as a whole readable.
std::vector<std::string> CheckIndex(const MessageStore& store, const std::vector<CallRecord>& calls) {
  std::vector<std::string> problems;
  std::string why;
  const Mailbox& mailbox = store.folder();
  const auto entries = store.OwnMessages(&why);
  if (!entries) return {"the index does not read: " + why};
  for (const CallRecord& call : calls) {
    if (!call.message) continue;
    const std::string& file = call.message->entry.file;
    // Its owner may have deleted it since (by phone, on the page, with
    // --delete): then only its line's state speaks for it. A removed
    // message's name may have gone to a newer one.
    const auto latest = std::find_if(entries->rbegin(), entries->rend(), [&](const MessageEntry& e) { return e.file == file; });
    if (latest == entries->rend()) {
      problems.push_back("the index names " + file + " not at all");
      continue;
    }
    if (DeletedByOwner(*entries, file)) continue;
    const auto lines = std::count_if(entries->begin(), entries->end(),
                                     [&](const MessageEntry& e) { return e.file == file && e.state != "removed"; });
    if (lines != 1) {
      problems.push_back("the index names " + file + " more than once");
      continue;
    }
    const MessageEntry& e = *latest;
    const std::optional<StoredAudio> stored = store.Fetch(e, &why);
    const std::optional<Audio> audio = stored ? ReadWav(stored->path(), &why) : std::nullopt;
    if (!audio) problems.push_back("the index names " + e.file + ", which does not read: " + why);
    else if (std::fabs(audio->Seconds() - e.seconds) > 0.006)
      problems.push_back("the index gives " + e.file + " another length");
  }
  for (const CallRecord& call : calls)
    if (call.message && std::filesystem::exists(mailbox.PartPathOf(call.message->entry.file)))
      problems.push_back("a half-written recording is left: " + mailbox.PartPathOf(call.message->entry.file));
  return problems;
}

}  // namespace

bool CheckRun(const MessageStore& store, const std::vector<CallRecord>& machineCalls, const FarEndScript& farEnd,
              double maxSeconds) {
  const auto& farCalls = farEnd.Calls();
  int failures = 0;
  std::printf("\ncheck: each message against what its caller sent (words within %.1f s, one block; correlation "
              "at least %.2f)\n",
              kBlockSeconds, kMinCorrelation);
  std::printf("%4s  %-14s  %-8s  %6s  %6s  %6s  %6s  %s\n", "call", "caller", "ended", "said", "held", "tail", "corr",
              "result");
  const std::size_t n = std::max(machineCalls.size(), farCalls.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<std::string> problems;
    Verdict v;
    std::string caller = "?", ended = "-";
    if (i >= farCalls.size() || i >= machineCalls.size()) {
      problems.push_back("the machine and the far end saw different calls");
    } else {
      const CallRecord& call = machineCalls[i];
      caller = call.number;
      problems = call.problems;
      if (!call.message) {
        problems.push_back("no message was kept");
      } else {
        ended = call.message->entry.ended;
        v = CheckMessage(store, *call.message, farCalls[i], farEnd.VoiceOf(farCalls[i]), maxSeconds);
        problems.insert(problems.end(), v.problems.begin(), v.problems.end());
      }
    }
    if (!problems.empty()) ++failures;
    std::printf("%4zu  %-14s  %-8s  %5.2fs  %5.2fs  %5.2fs  %6.4f  %s\n", i + 1, caller.c_str(), ended.c_str(),
                v.saidSeconds, v.heldSeconds, v.tailSeconds, v.correlation, problems.empty() ? "ok" : "FAILED");
    for (const std::string& p : problems) std::printf("      - %s\n", p.c_str());
  }
  const std::vector<std::string> indexProblems = CheckIndex(store, machineCalls);
  for (const std::string& p : indexProblems) std::printf("mailbox: %s\n", p.c_str());
  const bool ok = failures == 0 && indexProblems.empty() && n > 0;
  std::printf("summary: %zu call(s), %d failed; %s: %s\n", n, failures, store.Where().c_str(),
              indexProblems.empty() ? "index matches the files, all valid WAV" : "index and files DISAGREE");
  std::printf("%s\n", ok ? "check passed" : "check FAILED");
  return ok;
}

bool CheckMailbox(const MessageStore& store, const std::vector<CallRecord>& machineCalls) {
  int failures = 0, kept = 0;
  const auto entries = store.OwnMessages(nullptr);
  std::printf("\ncheck: each kept message is a valid WAV file that soxi reads, as long as the index says\n");
  std::printf("%4s  %-20s  %-11s  %6s  %s\n", "call", "caller", "ended", "held", "result");
  for (std::size_t i = 0; i < machineCalls.size(); ++i) {
    const CallRecord& call = machineCalls[i];
    std::vector<std::string> problems = call.problems;
    std::string ended = "-";
    double held = 0;
    bool deleted = false;
    if (call.message && entries && DeletedByOwner(*entries, call.message->entry.file)) {
      ++kept;
      deleted = true;
      ended = call.message->entry.ended;
    } else if (call.message) {
      ++kept;
      ended = call.message->entry.ended;
      std::string why;
      const std::optional<StoredAudio> stored = store.Fetch(call.message->entry, &why);
      const std::string path = stored ? stored->path() : std::string();
      if (const std::optional<Audio> audio = stored ? ReadWav(path, &why) : std::nullopt; !audio) {
        problems.push_back("the file does not read: " + why);
      } else {
        held = audio->Seconds();
        if (std::string s = SoxiProblem(path, *audio); !s.empty()) problems.push_back(s);
        if (std::fabs(call.message->entry.seconds - held) > 0.006) problems.push_back("the index gives another length");
      }
    }
    if (!problems.empty()) ++failures;
    std::printf("%4zu  %-20s  %-11s  %5.2fs  %s\n", i + 1, call.number.empty() ? "(no number)" : call.number.c_str(),
                ended.c_str(), held,
                !problems.empty() ? "FAILED"
                : deleted         ? "ok, deleted by its owner since"
                : call.message    ? "ok"
                                  : "ok, no message left");
    for (const std::string& p : problems) std::printf("      - %s\n", p.c_str());
  }
  const std::vector<std::string> indexProblems = CheckIndex(store, machineCalls);
  for (const std::string& p : indexProblems) std::printf("mailbox: %s\n", p.c_str());
  const bool ok = failures == 0 && indexProblems.empty();
  std::printf("summary: %zu call(s), %d message(s) kept, %d failed; %s: %s\n", machineCalls.size(), kept,
              failures, store.Where().c_str(),
              indexProblems.empty() ? "index matches the files, all valid WAV" : "index and files DISAGREE");
  std::printf("%s\n", ok ? "check passed" : "check FAILED");
  return ok;
}

}  // namespace corvane::tools::am

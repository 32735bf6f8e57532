#include "tools/answering_machine/owner_session.h"


#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "corvane/platform/sim_audio.h"
#include "corvane/text.h"
#include "tools/answering_machine/machine.h"
#include "tools/answering_machine/secret.h"
#include "tools/wav_file.h"

namespace corvane::tools::am {

namespace fs = std::filesystem;
namespace pf = corvane::platform;
using namespace std::chrono_literals;

namespace {

constexpr int kAnnouncementsKept = 3;     // a stopped one may still be closing

std::string Code(ResultCode r) { return std::to_string(r); }

}  // namespace

std::string OwnGreetingPath(const Mailbox& mailbox) { return mailbox.PathOf(".greeting.wav"); }

bool ReadOwnerPin(const std::string& file, std::string& pin, std::string* error) {
  pin.clear();
  if (!ReadSecret(file, "CORVANE_OWNER_PIN", "--owner-pin-file", pin, error)) return false;
  while (!pin.empty() && (pin.back() == '\r' || pin.back() == ' ')) pin.pop_back();
  for (char c : pin)
    if (c < '0' || c > '9') {
      pin.clear();
      if (error) *error = "the owner's PIN takes digits only (0 to 9)";
      return false;
    }
  return true;
}

bool IsOwnerNumber(const std::string& number, const std::string& owner) {
  const auto digits = [](const std::string& s) {
    std::string d;
    for (char c : s)
      if (c >= '0' && c <= '9') d += c;
    return d;
  };
  const std::string o = digits(owner), n = digits(number);
  if (o.empty() || n.empty()) return false;
  // The same number with or without its country or area code: the shorter
  // one ends the longer, and has at least 7 digits.
  const std::string& shorter = o.size() < n.size() ? o : n;
  const std::string& longer = o.size() < n.size() ? n : o;
  return shorter == longer ||
         (shorter.size() >= 7 && longer.compare(longer.size() - shorter.size(), shorter.size(), shorter) == 0);
}

OwnerSession::OwnerSession(cWave& wave, std::int32_t waveIn, std::int32_t waveOut, PromptCache& prompts,
                           const MessageStore& store, OwnerSessionSetup setup, std::function<void()> hangUp,
                           std::function<void(const std::string&)> say)
    : wave_(wave),
      waveIn_(waveIn),
      waveOut_(waveOut),
      prompts_(prompts),
      setup_(std::move(setup)),
      hangUp_(std::move(hangUp)),
      log_(std::move(say)),
      menu_(*this, store, setup_.menu) {
  if (std::optional<Audio> beep = ReadWav(setup_.beepPath);
      beep && SameFormat(beep->format, pf::sim::LineAudioFormat()))
    beep_ = Samples16(*beep);
}

OwnerSession::~OwnerSession() {
  pf::CancelEvent(timer_);
  pf::CancelEvent(soon_);
  if (recording_) wave_.RecordStop();
  if (playing_) wave_.PlayStop();
  std::error_code ec;
  for (int i = std::max(0, announcements_ - kAnnouncementsKept); i < announcements_; ++i)
    fs::remove(setup_.workDir + "/announcement-" + std::to_string(i) + ".wav", ec);
}

// DonePlay also follows a playback this session stopped, and may come after
// the next one started: only the end of the one that runs counts.
void OwnerSession::OnDonePlay() {
  if (wave_.IsPlaying() == CtlTrue) return;
  if (!pending_.empty()) {
    // The stopped playback is closed: the one waiting for it starts.
    const std::string path = std::move(pending_);
    pending_.clear();
    playing_ = false;
    if (!StartPlayback(path)) DoneSoon();
    return;
  }
  if (!playing_) return;
  playing_ = false;
  menu_.OnPlayDone();
}

// A step that cannot play still moves the menu on, from the loop.
void OwnerSession::DoneSoon() {
  pf::CancelEvent(soon_);
  soon_ = pf::ScheduleAfter(0ms, [this] {
    soon_ = 0;
    menu_.OnPlayDone();
  });
}

// One file per announcement: a single playback, which a key stops at once.
void OwnerSession::Say(const Words& words) {
  std::string missing, text;
  const std::vector<std::int16_t> all = prompts_.Compose(words, kBeepWord, beep_, &missing);
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  if (!missing.empty()) log_("FAILED: prompts left out: " + missing);
  log_("owner menu says: " + text);
  std::error_code ec;
  if (announcements_ >= kAnnouncementsKept)
    fs::remove(setup_.workDir + "/announcement-" + std::to_string(announcements_ - kAnnouncementsKept) + ".wav", ec);
  const std::string path = setup_.workDir + "/announcement-" + std::to_string(announcements_++) + ".wav";
  if (ResultCode r = WriteWav(path, Pcm16(8000, all))) {
    log_("FAILED: cannot write " + path + " (error " + Code(r) + ")");
    DoneSoon();
    return;
  }
  if (!Play(path)) DoneSoon();
}

// A playback just stopped winds down before the control takes the next:
// that one waits for its DonePlay.
bool OwnerSession::Play(const std::string& path) {
  StopPlaying();
  if (wave_.IsPlaying() == CtlTrue) {
    pending_ = path;
    playing_ = true;
    return true;
  }
  return StartPlayback(path);
}

bool OwnerSession::StartPlayback(const std::string& path) {
  const ResultCode r = wave_.PlayStart(text::FromAnsi(path), waveOut_);
  if (r != 0) {
    log_("FAILED: PlayStart " + path + " -> " + Code(r) + " (" + text::ToAnsi(wave_.WaveOutErrText(r)) + ")");
    return false;
  }
  playing_ = true;
  seekShift_ = 0;
  return true;
}

void OwnerSession::StopPlaying() {
  if (!playing_) return;
  playing_ = false;
  if (!pending_.empty()) {
    pending_.clear();
    return;
  }
  wave_.PlayStop();
}

bool OwnerSession::Skip(int seconds) {
  if (!playing_) return false;
  if (!pending_.empty()) return true;  // not started yet: nothing to move
  // The device counts what it has played, whatever the seeks: where the
  // file is, is that count moved by every seek so far.
  const std::int32_t played = wave_.GetPositionSeconds();
  const std::int32_t at = played + seekShift_;
  const std::int32_t to = std::max(0, at + seconds);
  // The control seeks only inside the data; past its end nothing moves.
  const std::int32_t offset = wave_.FileSeekSec(to);
  log_("owner menu: skip from " + std::to_string(at) + " s to " + std::to_string(to) + " s -> " +
       std::to_string(offset));
  if (offset == 0) {
    StopPlaying();
    return false;
  }
  seekShift_ += to - at;
  return true;
}

bool OwnerSession::Record(const std::string& path) {
  // In the line's own format: wideband on a G.722 call.
  const pf::WAVEFORMATEX line = LineInputFormat(wave_, waveIn_);
  const ResultCode r = wave_.RecordStart(waveIn_, text::FromAnsi(path), ToWaveFormat(line), BlockBytes(line));
  log_("owner menu: RecordStart greeting -> " + Code(r));
  if (r != 0) {
    wave_.RecordStop();
    return false;
  }
  recording_ = true;
  return true;
}

void OwnerSession::StopRecording() {
  if (!recording_) return;
  recording_ = false;
  const ResultCode r = wave_.RecordStop();
  log_("owner menu: RecordStop greeting -> " + Code(r));
}

void OwnerSession::Wait(pf::Duration span) {
  pf::CancelEvent(timer_);
  timer_ = pf::ScheduleAfter(span, [this] {
    timer_ = 0;
    menu_.OnTimer();
  });
}

void OwnerSession::CancelWait() {
  pf::CancelEvent(timer_);
  timer_ = 0;
}

void OwnerSession::HangUp() { hangUp_(); }

}  // namespace corvane::tools::am

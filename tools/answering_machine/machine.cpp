/*
 * Runs one phone line as a state machine driven by telephony, wave and timer events. phase_ says
 * what the call is doing, and handlers check it so that a late event does nothing. A call goes
 * from ringing through greeting and beep to a recording, or to an OwnerSession that then takes the
 * digits and play events. A recording is written to a part file under a claim; EndMessage stops
 * it, KeepMessage checks and indexes it, and then the claim is released. Failed steps are noted on
 * the current CallRecord, and a call ends only at its Idle event.
 */
#include "tools/answering_machine/machine.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "corvane/platform/sim_audio.h"
#include "corvane/text.h"
#include "tools/answering_machine/folder_store.h"
#include "tools/answering_machine/log.h"
#include "tools/wav_file.h"

namespace corvane::tools::am {

namespace pf = corvane::platform;
using namespace std::chrono_literals;

namespace {

// Quieter than this over a whole block counts as silence.
constexpr double kQuietDbfs = -45;
// How long the caller is quiet before the meter counts down to the cut-off.
constexpr double kCountdownAfterSeconds = 1.0;

std::string Code(ResultCode r) { return std::to_string(r); }

}  // namespace

// A zero result from CheckDeviceFormat means the device takes 16 kHz; any other result falls back
// to the simulated line's own format.
pf::WAVEFORMATEX LineInputFormat(const cWave& wave, std::int32_t waveIn) {
  const pf::WAVEFORMATEX wide = PcmFormat(16000, 16, 1);
  const std::int32_t in = WAVEIN;
  return wave.CheckDeviceFormat(waveIn, in, ToWaveFormat(wide)) == 0 ? wide : pf::sim::LineAudioFormat();
}

WaveFormat ToWaveFormat(const pf::WAVEFORMATEX& f) {
  WaveFormat w;
  w.wFormatTag = static_cast<std::int16_t>(f.wFormatTag);
  w.nChannels = static_cast<std::int16_t>(f.nChannels);
  w.nSamplesPerSec = static_cast<std::int32_t>(f.nSamplesPerSec);
  w.nAvgBytesPerSec = static_cast<std::int32_t>(f.nAvgBytesPerSec);
  w.nBlockAlign = static_cast<std::int16_t>(f.nBlockAlign);
  w.wBitsPerSample = static_cast<std::int16_t>(f.wBitsPerSample);
  return w;
}

std::int32_t BlockBytes(const pf::WAVEFORMATEX& f) {
  // At least one frame, so a rate below 10 does not give an empty buffer. 8000 Hz 16-bit mono
  // gives 800 frames, 1600 bytes.
  const std::uint32_t frames = std::max<std::uint32_t>(1, f.nSamplesPerSec / 10);
  return static_cast<std::int32_t>(frames * f.nBlockAlign);
}

// Both clocks are read here as a pair, from which StartMessage later works out the wall time. The
// setup is copied but the mailbox is held by reference, so it must outlive the machine.
Machine::Machine(const MachineSetup& setup, const Mailbox& mailbox)
    : setup_(setup),
      mailbox_(mailbox),
      clockStart_(pf::Clock::Now()),
      wallStart_(std::chrono::system_clock::now()),
      wave_(site_),
      meter_(setup.interactiveMeter) {}

Machine::~Machine() { Stop(); }

void Machine::Say(const std::string& what) { Log(setup_.logPrefix + what); }

// Makes a record when there is none, so a problem before the first call has somewhere to go. The
// reference does not survive the next call being added to calls_.
CallRecord& Machine::Current() {
  if (calls_.empty()) calls_.emplace_back();
  return calls_.back();
}

void Machine::Problem(const std::string& what) {
  Say("FAILED: " + what);
  Current().problems.push_back(what);
}

bool Machine::Start() {
  // The handlers go in before the controls start, so no early event finds them unset.
  HookTelephony();
  HookWave();
  if (ResultCode r = wave_.Init()) {
    Say("FAILED: cWave.Init -> " + Code(r));
    return false;
  }
  tapi_.LineIndex(setup_.line);
  const ResultCode r = tapi_.LineOpenX(0, 0);
  if (r != 0 || tapi_.IsLineOpen() != CtlTrue) {
    Say("FAILED: LineOpen -> " + Code(r) + " (" + text::ToAnsi(tapi_.GetTapiStrError(r)) + ")");
    return false;
  }
  Say("line " + std::to_string(setup_.line) + " open; waiting for calls (answer after " + std::to_string(setup_.rings) + " ring(s))");
  return true;
}

void Machine::Stop() {
  // The recording ends while the wave device is still open, and the owner session, which uses
  // wave_, goes before DeInit.
  if (phase_ == Phase::kRecording) EndMessage("stopped");
  if (owner_) owner_->OnHangUp();
  owner_.reset();
  tapi_.DeInit();
  wave_.DeInit();
}

void Machine::HookTelephony() {
  tapi_.Events.IncomingCall = [this] {
    // The line may offer the next call while the last one is still being
    // hung up: that one's Idle is then still to come, and is not this
    // call's end.
    if (phase_ != Phase::kIdle) ++earlierIdles_;
    calls_.emplace_back();
    phase_ = Phase::kRinging;
    greetedEarly_ = false;
    ownerOnAnswer_ = false;
    Say("call " + std::to_string(calls_.size()) + ": IncomingCall");
    // With no rings to wait for, the call is taken here, since the Ring handler may come too late
    // or not at all.
    if (setup_.rings == 0) TakeCall();
  };
  tapi_.Events.Ring = [this](std::int32_t n) {
    Say("Ring " + std::to_string(n));
    // With rings at 2, Ring 1 only logs and Ring 2 takes the call; that changes the phase, so
    // further rings do nothing.
    if (phase_ == Phase::kRinging && n >= setup_.rings) TakeCall();
  };
  tapi_.Events.CallerID = [this](const std::u16string& name, const std::u16string& number) {
    Current().number = text::ToAnsi(number);
    // The number has to be stored first, because the name is worked out from both.
    Current().name = CallerNameOf(text::ToAnsi(name), Current().number);
    Say("CallerID: " + Current().name + ", " + Current().number);
  };
  tapi_.Events.ProcNumber = [this](std::int32_t id, std::int32_t result) {
    if (id == acceptRequest_) {
      acceptRequest_ = 0;
      return OnAccepted(result);
    }
    // No return here: a drop that failed still reaches the general report below.
    if (id == dropRequest_) {
      dropRequest_ = 0;
      // On a SIP line: the caller has answered the BYE.
      if (result == 0) Say("LineDrop done: the caller is hung up");
    }
    if (result != 0)
      Problem("request " + std::to_string(id) + " -> " + Code(result) + " (" +
              text::ToAnsi(tapi_.GetTapiStrError(result)) + ")");
  };
  tapi_.Events.Connected = [this] { OnConnected(); };
  tapi_.Events.MonitorDigit = [this](const std::u16string& digit) {
    // Digits for an owner session are not spelled out in the log, since they may be the PIN.
    Say("MonitorDigit " + (owner_ ? std::string("(owner)") : text::ToAnsi(digit)));
    if (owner_ && !digit.empty()) return owner_->OnDigit(static_cast<char>(digit[0]));
    if (digit == u"*" && phase_ == Phase::kGreeting && OwnerAccess()) {
      if (!greetedEarly_) return StartOwner();
      // Before the answer: the owner's menu once the call is answered.
      ownerOnAnswer_ = true;
      // Answer moves the phase off kGreeting first, so a DonePlay raised by PlayStop cannot answer
      // a second time.
      Answer();
      if (wave_.IsPlaying() == CtlTrue) wave_.PlayStop();
      return;
    }
    if (digit == u"#" && phase_ == Phase::kRecording) EndMessage("#");
  };
  tapi_.Events.Disconnected = [this] {
    Say("Disconnected: the caller hung up");
    if (owner_) owner_->OnHangUp();
    if (phase_ == Phase::kRecording) {
      EndMessage("hangup");
    } else {
      phase_ = Phase::kEnding;  // no beep or recording follows the greeting now
      if (wave_.IsPlaying() == CtlTrue) wave_.PlayStop();
    }
    // EndMessage leaves the drop to this handler when told "hangup", so the line is dropped once
    // on either path.
    Drop();
  };
  tapi_.Events.Idle = [this] {
    ++finished_;
    // If call 2 is offered while call 1 hangs up, earlierIdles_ is 1: the first Idle only counts
    // it down, and the second one ends call 2. Both count in finished_.
    if (earlierIdles_ > 0) {
      --earlierIdles_;
      Say("Idle: an earlier call is over");
      return;
    }
    phase_ = Phase::kIdle;
    if (owner_)
      for (const std::string& p : owner_->menu().Problems()) Problem("owner menu: " + p);
    owner_.reset();
    Say("Idle: call " + std::to_string(calls_.size()) + " is over");
  };
}

void Machine::HookWave() {
  // The end of each sound drives the next step: an early greeting leads to the answer, an ordinary
  // one to the beep, and the beep to the recording. In other phases, such as kEnding after a
  // hang-up, nothing follows.
  wave_.Events.DonePlay = [this] {
    if (owner_) return owner_->OnDonePlay();
    if (phase_ == Phase::kGreeting && greetedEarly_) EndEarlyGreeting();
    else if (phase_ == Phase::kGreeting) PlayBeep();
    else if (phase_ == Phase::kBeep) StartMessage();
  };
  wave_.Events.DoneRecord = [this] { Say("DoneRecord"); };
  // Kept until the next block arrives, when OnBlock puts it in the reading.
  wave_.Events.InMeter = [this](std::int16_t meter) { lastMeter_ = meter; };
  wave_.Events.InBuffer = [this](std::uintptr_t bytes, std::int32_t size) {
    if (bytes != 0 && size > 0)
      OnBlock(reinterpret_cast<const std::int16_t*>(bytes), static_cast<std::size_t>(size) / 2);
  };
  wave_.Events.Err = [this](const std::u16string& function, std::int32_t number, const std::u16string& description) {
    const std::string f = text::ToAnsi(function);
    meter_.End();
    Say("cWave Err: " + f + " " + Code(number) + " " + text::ToAnsi(description));
    // Only counted here; KeepMessage refuses the recording when the count is above zero.
    if (phase_ == Phase::kRecording && f.find("File") != std::string::npos) ++fileErrors_;
  };
}

void Machine::TakeCall() {
  if (setup_.earlyMedia) Accept();
  else Answer();
}

void Machine::Accept() {
  phase_ = Phase::kAccepting;
  const ResultCode r = tapi_.LineAccept();
  Say("LineAccept -> " + Code(r));
  // A positive result is a request number whose outcome comes later through ProcNumber; zero or
  // less means no such request, so the call is answered directly.
  if (r > 0) {
    acceptRequest_ = r;
    return;
  }
  Say("no early media on this line (" + text::ToAnsi(tapi_.GetTapiStrError(r)) + "); answering");
  Answer();
}

// The line carries the call's audio before the answer: the greeting plays
// now, and the answer comes when it is done.
void Machine::OnAccepted(std::int32_t result) {
  if (phase_ != Phase::kAccepting) return;  // the caller has gone meanwhile
  if (result != 0) {
    Say("LineAccept failed (" + text::ToAnsi(tapi_.GetTapiStrError(result)) + "); answering");
    return Answer();
  }
  // greetedEarly_ is still false here, so OnConnected takes its ordinary path and recognises the
  // owner's number again.
  if (OwnerAccess() && IsOwnerNumber(Current().number, setup_.ownerNumber)) return Answer();
  if (!FindDevices()) return;
  if (OwnerAccess()) {
    if (ResultCode r = tapi_.LineMonitorDigits(CtlTrue)) Say("LineMonitorDigits -> " + Code(r));
  }
  Say("early media: the greeting plays before the answer");
  greetedEarly_ = true;
  phase_ = Phase::kGreeting;
  // A greeting that did not start brings no DonePlay, so the call has to be moved on by hand.
  if (!PlayGreeting()) EndEarlyGreeting();
}

void Machine::EndEarlyGreeting() {
  Say("the greeting is done: answering to record");
  Answer();
}

void Machine::Answer() {
  phase_ = Phase::kAnswering;
  const ResultCode r = tapi_.LineAnswer();
  Say("LineAnswer -> " + Code(r));
  // Only a negative result is a failure; otherwise the call goes on when Connected arrives.
  if (r < 0) Problem("LineAnswer -> " + Code(r) + " (" + text::ToAnsi(tapi_.GetTapiStrError(r)) + ")");
}

void Machine::OnConnected() {
  Current().answered = true;
  // The devices were found and the touch-tones switched on in OnAccepted, so neither is repeated.
  if (greetedEarly_) {
    Say("Connected after the early greeting");
    if (ownerOnAnswer_) return StartOwner();
    return PlayBeep();
  }
  Say("Connected");
  if (!FindDevices()) return;
  if (OwnerAccess()) {
    // Touch-tones from the start: the owner's * during the greeting.
    if (ResultCode r = tapi_.LineMonitorDigits(CtlTrue)) Say("LineMonitorDigits -> " + Code(r));
    if (IsOwnerNumber(Current().number, setup_.ownerNumber)) return StartOwner();
  }
  phase_ = Phase::kGreeting;
  if (!PlayGreeting()) PlayBeep();
}

// Both devices are needed, and a negative number means none. On failure the call is already being
// dropped, so callers just return.
bool Machine::FindDevices() {
  waveIn_ = tapi_.lineGetID(DEVICECLASS::WAVEIN);
  waveOut_ = tapi_.lineGetID(DEVICECLASS::WAVEOUT);
  Say("lineGetID: wave in " + std::to_string(waveIn_) + ", wave out " + std::to_string(waveOut_));
  if (waveIn_ >= 0 && waveOut_ >= 0) return true;
  Problem("lineGetID gave no wave devices for the line");
  phase_ = Phase::kEnding;
  Drop();
  return false;
}

// The owner's own greeting when one is kept in the mailbox.
bool Machine::PlayGreeting() {
  std::error_code ec;
  const std::string own = OwnGreetingPath(mailbox_);
  // With an error code, exists returns false instead of throwing, so a path that cannot be checked
  // falls back to the standard greeting.
  return PlayIntoCall(std::filesystem::exists(own, ec) ? own : setup_.greetingPath, "greeting");
}

void Machine::StartOwner() {
  // Set before PlayStop, so the end of the interrupted greeting is not taken as the cue for the
  // beep.
  phase_ = Phase::kOwner;
  Current().owner = true;
  if (wave_.IsPlaying() == CtlTrue) wave_.PlayStop();
  Say("owner access: asking for the PIN");
  OwnerSessionSetup s;
  s.menu.pin = setup_.ownerPin;
  s.menu.ownGreetingPath = OwnGreetingPath(mailbox_);
  s.menu.standardGreetingPath = setup_.greetingPath;
  s.menu.recordPath = setup_.workDir + "/new-greeting.wav";
  s.workDir = setup_.workDir;
  s.beepPath = setup_.beepPath;
  // Made at the first owner call that needs it and reused by later ones.
  if (!setup_.store && !folderStore_) folderStore_ = std::make_unique<FolderStore>(mailbox_.dir());
  owner_ = std::make_unique<OwnerSession>(
      wave_, waveIn_, waveOut_, *setup_.prompts, setup_.store ? *setup_.store : *folderStore_, std::move(s),
      [this] {
        // The session is not destroyed here: Idle still reads its problems.
        phase_ = Phase::kEnding;
        Drop();
      },
      [this](const std::string& line) { Say(line); });
  owner_->Begin();
}

void Machine::PlayBeep() {
  phase_ = Phase::kBeep;
  // Without a beep the message starts at once, as no DonePlay would start it.
  if (!PlayIntoCall(setup_.beepPath, "beep")) StartMessage();
}

// Plays a file on the line's output; DonePlay follows when it started.
bool Machine::PlayIntoCall(const std::string& path, const std::string& what) {
  std::int32_t device = waveOut_;
  const ResultCode r = wave_.PlayStart(text::FromAnsi(path), device);
  Say("PlayStart " + what + " -> " + Code(r));
  if (r != 0) Problem("the " + what + " did not play: " + Code(r) + " (" + text::ToAnsi(wave_.WaveOutErrText(r)) + ")");
  return r == 0;
}

void Machine::StartMessage() {
  CallRecord& call = Current();
  if (ResultCode r = tapi_.LineMonitorDigits(CtlTrue))
    Say("LineMonitorDigits -> " + Code(r) + ": # will not end the message");
  // Start-up wall time plus the platform clock's progress: started at 12:00:00 and 90 s on, this
  // is 12:01:30, even if the system's clock was set in between.
  recordWallStart_ = wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                      pf::Clock::Now() - clockStart_);
  std::string why;
  std::optional<Mailbox::NewRecording> made = mailbox_.StartRecording(recordWallStart_, call.number, &why);
  if (!made) {
    Problem("cannot start a recording in the mailbox: " + why + "; no message kept");
    phase_ = Phase::kEnding;
    Drop();
    return;
  }
  file_ = made->file;
  claim_ = std::move(made->claim);
  partPath_ = mailbox_.PartPathOf(file_);
  // These belong to one message; a count left from the last one could end or spoil this one.
  quietSeconds_ = 0;
  fileErrors_ = 0;
  endQueued_ = false;
  wave_.MeterIn(CtlTrue);
  wave_.CutSilence(CtlTrue);
  // The line's input records in the format asked when it can; otherwise in
  // its own format, and the finished message is converted.
  const pf::WAVEFORMATEX own = LineInputFormat(wave_, waveIn_);
  pf::WAVEFORMATEX recordAs = setup_.recordLineFormat ? own : setup_.recordFormat;
  const std::int32_t in = WAVEIN;
  // True only when the wanted format differs from the line's own and the device refuses it. With
  // recordLineFormat the two are equal, so nothing is converted.
  convertAfter_ = !SameFormat(recordAs, own) && wave_.CheckDeviceFormat(waveIn_, in, ToWaveFormat(recordAs)) != 0;
  if (convertAfter_) {
    recordAs = own;
    Say("the line's input does not record " + DescribeFormat(setup_.recordFormat) + "; recording " +
        DescribeFormat(recordAs) + " and converting the message");
  }
  const WaveFormat format = ToWaveFormat(recordAs);
  // Taken after the fallback above, so it fits the format really recorded: 3200 bytes for 16 kHz
  // 16-bit mono, 1600 for 8 kHz.
  const std::int32_t bufferSize = BlockBytes(recordAs);
  const ResultCode r = wave_.RecordStart(waveIn_, text::FromAnsi(partPath_), format, bufferSize);
  Say("RecordStart on wave in " + std::to_string(waveIn_) + ", " + DescribeFormat(recordAs) + " -> " + Code(r));
  if (r != 0) {
    wave_.RecordStop();  // releases what the failed start left open
    std::error_code ec;
    std::filesystem::remove(partPath_, ec);
    claim_.Release();
    Problem("RecordStart failed: " + Code(r) + " (" + text::ToAnsi(wave_.WaveInErrText(r)) + "); no message kept");
    phase_ = Phase::kEnding;
    Drop();
    return;
  }
  // Set only once recording has started; until then OnBlock and EndMessage do nothing.
  phase_ = Phase::kRecording;
  recordStart_ = pf::Clock::Now();
  meter_.Begin();
  // Seconds become microseconds, 60 giving 60000000. The token is kept so that EndMessage can
  // cancel the timer, which could otherwise cut short a later message.
  maxTimer_ = pf::ScheduleAfter(pf::Duration(static_cast<std::int64_t>(setup_.maxSeconds * 1e6)),
                                [this] { EndMessage("max-seconds"); });
}

// One block of the analysis copy (8 kHz 16-bit mono): the meter line and
// the silence watch.
void Machine::OnBlock(const std::int16_t* samples, std::size_t count) {
  if (phase_ != Phase::kRecording) return;
  const double dbfs = RmsDbfs(samples, count);
  // A block of 800 samples adds 0.1 s of quiet, and one block at -45 dBFS or above sets the count
  // back to zero.
  quietSeconds_ = dbfs < kQuietDbfs ? quietSeconds_ + static_cast<double>(count) / 8000.0 : 0.0;
  MeterReading reading{dbfs, lastMeter_, std::chrono::duration<double>(pf::Clock::Now() - recordStart_).count(), {}};
  // The countdown shows once the quiet has lasted a second (half the
  // cut-off, when that is shorter).
  if (quietSeconds_ > 0 && quietSeconds_ + 1e-9 >= std::min(kCountdownAfterSeconds, setup_.silenceSeconds / 2))
    reading.endsInSeconds = setup_.silenceSeconds - quietSeconds_;
  meter_.Show(reading);
  if (quietSeconds_ + 1e-9 >= setup_.silenceSeconds && !endQueued_) {
    // Not from inside the control's event: the stop releases the buffers
    // the control is still working on.
    endQueued_ = true;
    pf::ScheduleAfter(0ms, [this] { EndMessage("silence"); });
  }
}

void Machine::EndMessage(const std::string& how) {
  if (phase_ != Phase::kRecording) return;
  // Changed before anything is stopped, so blocks handed over during RecordStop are ignored and a
  // second reason to end finds nothing to do.
  phase_ = Phase::kEnding;
  pf::CancelEvent(maxTimer_);
  meter_.End();
  tapi_.LineMonitorDigits(CtlFalse);
  const ResultCode r = wave_.RecordStop();
  Say("RecordStop -> " + Code(r) + "; the message ended by " + how);
  if (r != 0) {
    Problem("RecordStop -> " + Code(r) + " (" + text::ToAnsi(wave_.WaveInErrText(r)) + "); no message kept");
    std::error_code ec;
    std::filesystem::remove(partPath_, ec);
  } else {
    KeepMessage(how);
  }
  // The message is in the mailbox, or gone, or (when it could not be
  // indexed) left under its hidden name for a later start to take over.
  claim_.Release();
  // After "hangup" the Disconnected handler drops the call, and after "stopped" Stop closes the
  // line.
  if (how != "hangup" && how != "stopped") Drop();
}

// Checks the finished file and moves it into the mailbox with its index line.
void Machine::KeepMessage(const std::string& how) {
  std::error_code ec;
  std::string why;
  std::optional<Audio> audio = ReadWav(partPath_, &why);
  // The converted sound overwrites the part file, so Add later files that version. A failed
  // conversion or write leaves audio empty, which the check below treats like an unreadable
  // recording.
  if (audio && fileErrors_ == 0 && convertAfter_) {
    audio = Convert(*audio, setup_.recordFormat, &why);
    if (audio) {
      if (ResultCode r = WriteWav(partPath_, *audio)) {
        why = "cannot write the converted message (error " + Code(r) + ")";
        audio.reset();
      }
    }
  }
  if (!audio || fileErrors_ > 0) {
    Problem("the recording is not a sound file (" + (fileErrors_ > 0 ? "a file step failed" : why) +
            "); no message kept");
    std::filesystem::remove(partPath_, ec);
    return;
  }
  // A recording with no sound is removed but not noted as a problem.
  if (audio->bytes.empty()) {
    Say("nothing was recorded; no message kept");
    std::filesystem::remove(partPath_, ec);
    return;
  }
  CallRecord& call = Current();
  KeptMessage kept;
  kept.entry = {file_, call.number, call.name, IsoTime(recordWallStart_),
                std::round(audio->Seconds() * 100) / 100, how};
  kept.startedAt = recordStart_;
  kept.endedAt = pf::Clock::Now();
  // Add gets file_ by pointer and may change the name, hence the copy back into the entry below.
  // On failure the part file stays, unlike in the cases above.
  if (!mailbox_.Add(kept.entry, &why, &file_)) {
    Problem(why + "; the recording is left for the next start to take over");
    return;
  }
  kept.entry.file = file_;
  char line[160];
  std::snprintf(line, sizeof line, "message saved: %s (%.2f s, ended by %s)", mailbox_.PathOf(file_).c_str(),
                audio->Seconds(), how.c_str());
  Say(line);
  // Called before the entry is copied to the call record, so a name changed by the callback shows
  // there too.
  if (setup_.messageKept) setup_.messageKept(kept);
  call.message = kept;
}

void Machine::Drop() {
  const ResultCode r = tapi_.LineDrop();
  Say("LineDrop -> " + Code(r));
  // A positive result is the request number that ProcNumber matches when the drop completes. The
  // phase is left to the callers.
  if (r > 0) dropRequest_ = r;
}

}  // namespace corvane::tools::am

// The answering machine: cTapi answers the line, cWave plays the greeting
// and the beep into the call and records the caller into the mailbox.
//
// For each call: count the rings and answer; on Connected ask lineGetID for
// the line's wave devices and play the greeting, then the beep; when the
// beep is done, record the line's input with the meter and silence cutting
// on, watching the caller's touch-tones; the message ends when the caller
// hangs up, presses #, stays quiet for --silence-seconds (judged from the
// level of the blocks InBuffer hands over) or reaches --max-seconds; then
// stop the recording, drop the call, and on Idle wait for the next one. The
// call is over only at Idle, which on a SIP line comes once the caller has
// answered the BYE, so the program never leaves a caller on the line.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/ctapi.h"
#include "corvane/cwave.h"
#include "corvane/platform/clock.h"
#include "corvane/platform/control_container.h"
#include "corvane/platform/message_loop.h"
#include "tools/answering_machine/level_meter.h"
#include "tools/answering_machine/mailbox.h"
#include "tools/answering_machine/message_store.h"
#include "tools/answering_machine/owner_session.h"

namespace corvane::tools::am {

struct KeptMessage;

struct MachineSetup {
  int line = 0;  // the line it answers
  // Put before what it says when the machine shares the program with
  // machines on other lines ("line 3: ").
  std::string logPrefix;
  int rings = 2;
  // Early media: the call is taken after the rings without answering it,
  // the greeting plays to the caller before the answer, and the machine
  // answers only once it is done (then the beep and the recording). The
  // owner's number is answered at once. A line without media before the
  // answer is answered as usual.
  bool earlyMedia = false;
  int calls = 3;
  double maxSeconds = 60;
  double silenceSeconds = 4;
  std::string greetingPath;
  std::string beepPath;
  // Recording format; with recordLineFormat the line's own for each call
  // (16 kHz on a G.722 call, 8 kHz otherwise) and recordFormat only names
  // the usual one.
  platform::WAVEFORMATEX recordFormat{};
  bool recordLineFormat = false;
  bool interactiveMeter = false;
  // Told of each message once it is in the mailbox (optional); a store
  // beyond the folder may take it under another name, in entry.file.
  std::function<void(KeptMessage&)> messageKept;
  // The owner's menu: a call from ownerNumber, or a caller pressing * during
  // the greeting, is asked for ownerPin (empty: no owner access).
  std::string ownerNumber;
  std::string ownerPin;
  PromptCache* prompts = nullptr;
  std::string workDir;  // the owner session's announcements and new greeting
  // Where the owner's menu finds the messages; null: the mailbox folder.
  const MessageStore* store = nullptr;
};

// A message the machine kept.
struct KeptMessage {
  MessageEntry entry;
  platform::TimePoint startedAt{};  // RecordStart
  platform::TimePoint endedAt{};    // RecordStop
};

// One call as the machine handled it.
struct CallRecord {
  std::string number;
  std::string name;
  bool answered = false;
  bool owner = false;  // the call went to the owner's menu
  std::optional<KeptMessage> message;
  std::vector<std::string> problems;  // steps that failed
};

// Bytes in a tenth of a second of `format`, whole sample frames: the size
// of each recording buffer, so the meter and the silence watch see ten
// blocks a second.
std::int32_t BlockBytes(const platform::WAVEFORMATEX& format);
// The control's form of a format.
WaveFormat ToWaveFormat(const platform::WAVEFORMATEX& format);
// The format a line's wave-in device takes as it is: 16 kHz on a wideband
// call (G.722 on a SIP line), the usual 8 kHz otherwise.
platform::WAVEFORMATEX LineInputFormat(const cWave& wave, std::int32_t waveIn);

class Machine {
 public:
  Machine(const MachineSetup& setup, const Mailbox& mailbox);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Initialises cWave and opens line 0; false when either fails (reported).
  bool Start();
  // The calls asked for are over.
  bool Done() const { return finished_ >= setup_.calls; }
  // Calls it has seen end.
  int Finished() const { return finished_; }
  // A call is in progress (offered, answered, or hanging up).
  bool Busy() const { return phase_ != Phase::kIdle; }
  // Ends whatever still runs and closes the line.
  void Stop();

  const std::vector<CallRecord>& Calls() const { return calls_; }

 private:
  enum class Phase { kIdle, kRinging, kAccepting, kAnswering, kGreeting, kBeep, kRecording, kOwner, kEnding };

  void HookTelephony();
  void HookWave();
  void Say(const std::string& what);
  CallRecord& Current();
  void Problem(const std::string& what);

  // After the rings: Accept for early media, else Answer.
  void TakeCall();
  void Accept();
  void OnAccepted(std::int32_t result);
  void Answer();
  void OnConnected();
  // The line's wave devices; false (reported, the call dropped) without.
  bool FindDevices();
  bool PlayGreeting();
  void EndEarlyGreeting();
  void PlayBeep();
  bool PlayIntoCall(const std::string& path, const std::string& what);
  void StartMessage();
  void OnBlock(const std::int16_t* samples, std::size_t count);
  void EndMessage(const std::string& how);
  void KeepMessage(const std::string& how);
  void Drop();
  bool OwnerAccess() const { return !setup_.ownerPin.empty() && setup_.prompts; }
  void StartOwner();

  MachineSetup setup_;
  const Mailbox& mailbox_;
  std::unique_ptr<MessageStore> folderStore_;  // the owner's, without setup_.store
  platform::TimePoint clockStart_;
  std::chrono::system_clock::time_point wallStart_;
  platform::ControlSite site_;
  cWave wave_;
  cTapi tapi_;
  LevelMeter meter_;

  Phase phase_ = Phase::kIdle;
  std::vector<CallRecord> calls_;
  int finished_ = 0;
  int earlierIdles_ = 0;  // calls offered before the one before them was idle
  std::int32_t waveIn_ = -1;
  std::int32_t waveOut_ = -1;

  // The message being recorded.
  std::string file_;
  std::string partPath_;
  // Held while the message is recorded and until it is in the mailbox.
  RecordingClaim claim_;
  platform::TimePoint recordStart_{};
  std::chrono::system_clock::time_point recordWallStart_{};
  double quietSeconds_ = 0;
  std::int16_t lastMeter_ = 0;
  int fileErrors_ = 0;
  bool convertAfter_ = false;  // recorded in the line's format, to convert
  bool endQueued_ = false;
  platform::EventToken maxTimer_ = 0;
  // The drop whose completion says the caller has been hung up.
  std::int32_t dropRequest_ = 0;
  // Early media: the accept request, whether the greeting played before
  // the answer, and whether the answer leads to the owner's menu.
  std::int32_t acceptRequest_ = 0;
  bool greetedEarly_ = false;
  bool ownerOnAnswer_ = false;
  std::unique_ptr<OwnerSession> owner_;  // while the owner is on the line
};

}  // namespace corvane::tools::am

// The owner's menu in a call: prompts put together from the prompt cache
// and played with cWave on the line's output, messages played and skipped
// in with the control's position and seeking, a new greeting recorded from
// the line's input, and the waits on the platform clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvane/cwave.h"
#include "corvane/platform/message_loop.h"
#include "tools/answering_machine/mailbox.h"
#include "tools/answering_machine/owner_menu.h"
#include "tools/answering_machine/prompt_cache.h"

namespace corvane::tools::am {

// The greeting the owner recorded, in the mailbox folder, so every machine
// sharing the folder plays it (hidden, so it is never taken for a message).
std::string OwnGreetingPath(const Mailbox& mailbox);

// The owner's PIN: the first line of `file`, else CORVANE_OWNER_PIN; empty
// (owner access off) when neither gives one. Only digits count; a PIN with
// anything else is refused with the reason in `error`.
bool ReadOwnerPin(const std::string& file, std::string& pin, std::string* error);

// True when `number` is the owner's, comparing digits only ("+1 555-0101"
// is "15550101"), with or without a country or area code in front of at
// least 7 digits. Never true for an empty owner number.
bool IsOwnerNumber(const std::string& number, const std::string& owner);

struct OwnerSessionSetup {
  OwnerMenuSetup menu;
  std::string workDir;   // where announcements are written
  std::string beepPath;  // the machine's beep, in the line's format
};

class OwnerSession final : private OwnerLine {
 public:
  // `hangUp` drops the call; `say` logs a line.
  OwnerSession(cWave& wave, std::int32_t waveIn, std::int32_t waveOut, PromptCache& prompts, const MessageStore& store,
               OwnerSessionSetup setup, std::function<void()> hangUp, std::function<void(const std::string&)> say);
  ~OwnerSession() override;
  OwnerSession(const OwnerSession&) = delete;
  OwnerSession& operator=(const OwnerSession&) = delete;

  void Begin() { menu_.Begin(); }
  void OnDigit(char digit) { menu_.OnDigit(digit); }
  // cWave's DonePlay.
  void OnDonePlay();
  void OnHangUp() { menu_.OnHangUp(); }
  bool Over() const { return menu_.Over(); }
  const OwnerMenu& menu() const { return menu_; }

 private:
  void Say(const Words& words) override;
  bool Play(const std::string& path) override;
  void StopPlaying() override;
  bool Skip(int seconds) override;
  bool Record(const std::string& path) override;
  void StopRecording() override;
  void Wait(platform::Duration span) override;
  void CancelWait() override;
  void HangUp() override;
  void DoneSoon();
  bool StartPlayback(const std::string& path);

  cWave& wave_;
  std::int32_t waveIn_;
  std::int32_t waveOut_;
  PromptCache& prompts_;
  OwnerSessionSetup setup_;
  std::function<void()> hangUp_;
  std::function<void(const std::string&)> log_;
  std::vector<std::int16_t> beep_;
  bool playing_ = false;  // ours runs, or waits in pending_
  std::string pending_;   // to start when the stopped playback has closed
  bool recording_ = false;
  int announcements_ = 0;
  std::int32_t seekShift_ = 0;  // seconds the seeks moved the running playback
  platform::EventToken timer_ = 0;
  platform::EventToken soon_ = 0;
  OwnerMenu menu_;  // last: it goes first, while the line it uses is whole
};

}  // namespace corvane::tools::am

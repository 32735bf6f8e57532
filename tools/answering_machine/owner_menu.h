// The owner's menu on the phone: the PIN, the count of messages, each
// message with its envelope and the keys to move about in it, and the
// greeting of one's own. A state machine driven by the owner's keys, the
// end of each playback and a wait timer; what it does on the line goes
// through OwnerLine, so it runs as well against a test double as in a call.
//
// Keys (the layout of common voicemail systems):
//   PIN:            the digits, then # (* starts them again)
//   main menu:      1 listen to the messages (new ones first, then saved)
//                   3 greeting menu   0 the menu again   * leave
//   at a message:   1 back 5 seconds   2 from the start   3 forward 5 seconds
//                   4 previous   5 when and from whom   6 next
//                   7 delete   8 the caller's number   9 save
//                   0 these options   * back to the main menu
//   greeting menu:  1 record a new one (after the tone, # ends it)
//                   2 hear the greeting   3 back to the standard greeting
//                   * back to the main menu
//   new greeting:   1 keep   2 record again   3 discard
// A key pressed while a prompt plays cuts the prompt short and counts at
// once. A menu that gets no key repeats once, then says goodbye and hangs up.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "corvane/platform/clock.h"
#include <memory>
#include <optional>

#include "tools/answering_machine/listening_session.h"
#include "tools/answering_machine/mailbox.h"
#include "tools/answering_machine/message_store.h"
#include "tools/answering_machine/spoken_words.h"

namespace corvane::tools::am {

// Stands for the beep among the words of an announcement.
inline constexpr const char* kBeepWord = "<beep>";

// What the menu does on the line. Each Say and Play is followed by one
// OnPlayDone unless StopPlaying ends it first; each Wait by one OnTimer
// unless CancelWait comes first.
class OwnerLine {
 public:
  virtual ~OwnerLine() = default;
  // Speaks the prompts one after another (kBeepWord: the beep).
  virtual void Say(const Words& words) = 0;
  // Plays a sound file; false when it cannot (no OnPlayDone follows).
  virtual bool Play(const std::string& path) = 0;
  virtual void StopPlaying() = 0;
  // Moves the running playback by `seconds`; false when that passes its
  // end (the playback is then stopped).
  virtual bool Skip(int seconds) = 0;
  // Records the caller into `path` until StopRecording.
  virtual bool Record(const std::string& path) = 0;
  virtual void StopRecording() = 0;
  virtual void Wait(platform::Duration span) = 0;
  virtual void CancelWait() = 0;
  // Ends the call.
  virtual void HangUp() = 0;
};

struct OwnerMenuSetup {
  std::string pin;
  std::string ownGreetingPath;       // where a kept greeting goes
  std::string standardGreetingPath;  // what callers hear without one
  std::string recordPath;            // where a new greeting records first
  platform::Duration wait = std::chrono::seconds(6);  // for a key, after a prompt
  platform::Duration wrongPinPause = std::chrono::seconds(1);  // doubled after each wrong try
  platform::Duration longestGreeting = std::chrono::seconds(120);
  int skipSeconds = 5;
  int pinTries = 3;
};

class OwnerMenu {
 public:
  // On the messages of the mailbox folder, or of `store`.
  OwnerMenu(OwnerLine& line, const Mailbox& mailbox, OwnerMenuSetup setup);
  OwnerMenu(OwnerLine& line, const MessageStore& store, OwnerMenuSetup setup);
  ~OwnerMenu();
  OwnerMenu(const OwnerMenu&) = delete;
  OwnerMenu& operator=(const OwnerMenu&) = delete;

  // Asks for the PIN.
  void Begin();
  void OnDigit(char digit);
  void OnPlayDone();
  void OnTimer();
  // The owner hung up: whatever runs ends, and the deleted messages go.
  void OnHangUp();

  bool Over() const { return over_; }
  bool SignedIn() const { return signedIn_; }
  // What went wrong on the way (a state change that failed, ...).
  const std::vector<std::string>& Problems() const { return problems_; }

  // Every fixed text the menu says, for the prompt cache.
  static Words Phrases();
  // What the owner hears once signed in: the counts, then the main menu.
  static Words CountsAnnouncement(long fresh, long saved);

 private:
  enum class State {
    kPin, kPinPause, kMain, kEnvelope, kMessage, kAfterMessage, kGreeting, kBeep, kRecording,
    kReviewIntro, kReview, kKeep, kHearGreeting, kGoodbye, kOver
  };

  void Speak(State next, const Words& words);
  void PromptAgain();
  void WaitForKey();
  void CheckPin();
  void MainMenu(Words before = {});
  void StartListening();
  void Introduce(Words before = {});
  void PlayCurrent();
  void MessageKey(char digit);
  void Move(int step, Words before);
  void Mark(MessageState state);
  void GreetingMenu(Words before = {});
  void GreetingKey(char digit);
  void KeepKey(char digit);
  void KeepGreeting();
  void EndRecording();
  void Goodbye(Words before = {});
  void Finish();
  Words Envelope() const;
  Words PromptOf(State s) const;

  OwnerLine& line_;
  std::unique_ptr<MessageStore> folder_;  // the store of a menu on a folder
  const MessageStore& store_;
  std::optional<StoredAudio> playing_;  // the message that plays, fetched
  OwnerMenuSetup setup_;
  State state_ = State::kPin;
  bool saying_ = false;  // a prompt of the current state plays
  bool waiting_ = false;
  int repeats_ = 0;
  std::string entered_;
  int wrongTries_ = 0;
  bool signedIn_ = false;
  std::optional<ListeningSession> session_;  // from the sign-in on
  bool over_ = false;
  std::vector<MessageEntry> messages_;
  std::size_t current_ = 0;
  Words lastPrompt_;
  std::vector<std::string> problems_;
};

}  // namespace corvane::tools::am

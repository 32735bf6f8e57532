/*
 * Runs the owner's call as a state machine: OnDigit, OnPlayDone and OnTimer look at state_, act on
 * the line and set the next state. Speak enters a state and starts its prompt; when that ends,
 * OnPlayDone waits for a key or goes on to what follows, as from an envelope to its message.
 * CheckPin fills messages_ and opens the session under which deletions are marked. saying_ and
 * waiting_ mirror the prompt and the timer running on the line, so that a key can stop them.
 * Goodbye and OnHangUp both lead to Finish, which has the deleted messages removed.
 */
#include "tools/answering_machine/owner_menu.h"

#include <filesystem>

#include "tools/answering_machine/folder_store.h"
#include "tools/wav_file.h"

namespace corvane::tools::am {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAskPin = "Please enter your PIN, then press hash.";
constexpr const char* kWrongPin = "That PIN is not right.";
constexpr const char* kYouHave = "You have";
constexpr const char* kAnd = "and";
constexpr const char* kNewMessage = "new message";
constexpr const char* kNewMessages = "new messages";
constexpr const char* kSavedMessage = "saved message";
constexpr const char* kSavedMessages = "saved messages";
constexpr const char* kDeletedMessage = "deleted message";
constexpr const char* kReceived = "received";
constexpr const char* kMainOptions =
    "To listen to your messages, press 1. For your greeting, press 3. To leave, press star.";
constexpr const char* kMessageOptions =
    "To hear it again, press 2. To delete it, press 7. To save it, press 9. For the next message, press 6. "
    "For the previous one, press 4. For more options, press 0.";
constexpr const char* kMessageHelp =
    "Press 1 to go back 5 seconds, and 3 to go forward 5 seconds. Press 5 for when the message came and from "
    "whom, and 8 for the caller's number. Press star for the main menu.";
constexpr const char* kNoMessages = "You have no messages.";
constexpr const char* kNoMore = "No more messages.";
constexpr const char* kFirst = "This is the first message.";
constexpr const char* kDeleted = "Message deleted.";
constexpr const char* kSaved = "Message saved.";
constexpr const char* kNumberIs = "The caller's number is";
constexpr const char* kUnknownCaller = "an unknown caller";
constexpr const char* kCannotPlay = "This message cannot be played.";
constexpr const char* kDidNotWork = "Sorry, that did not work.";
constexpr const char* kNoSuchKey = "That key does nothing here.";
constexpr const char* kGreetingOptions =
    "To record a new greeting, press 1. To hear your greeting, press 2. To go back to the standard greeting, "
    "press 3. For the main menu, press star.";
constexpr const char* kRecordAfterTone = "Record your greeting after the tone. Press hash when you are done.";
constexpr const char* kYourNewGreeting = "Your new greeting is:";
constexpr const char* kKeepOptions =
    "To keep this greeting, press 1. To record it again, press 2. To discard it, press 3.";
constexpr const char* kKept = "Your greeting is kept.";
constexpr const char* kStandardBack = "The standard greeting is back.";
constexpr const char* kDiscarded = "The new greeting is discarded.";
constexpr const char* kNothingRecorded = "Nothing was recorded.";
constexpr const char* kGoodbye = "Goodbye.";

Words Join(Words a, const Words& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Goes over the whole PIN whatever was entered, so the time taken tells
// nothing about how much of it was right.
bool SamePin(const std::string& entered, const std::string& pin) {
  // Without a configured PIN nobody signs in; otherwise an empty entry would match it.
  if (pin.empty()) return false;
  // A difference in length counts from the start: with PIN 1234, an entry of 12345 agrees in all
  // four places compared and still fails.
  unsigned diff = entered.size() == pin.size() ? 0u : 1u;
  for (std::size_t i = 0; i < pin.size(); ++i)
    diff |= static_cast<unsigned char>(pin[i] ^ (i < entered.size() ? entered[i] : 0));
  return diff == 0;
}

// Writes through volatile, since a compiler may drop plain stores to a string that is cleared
// right after.
void Wipe(std::string& s) {
  for (char& c : s) reinterpret_cast<volatile char&>(c) = 0;
  s.clear();
}

}  // namespace

// folder_ is declared before store_ and so is built first, which lets store_ refer to the object
// folder_ owns.
OwnerMenu::OwnerMenu(OwnerLine& line, const Mailbox& mailbox, OwnerMenuSetup setup)
    : line_(line), folder_(std::make_unique<FolderStore>(mailbox.dir())), store_(*folder_), setup_(std::move(setup)) {}

// folder_ stays null here; the caller owns `store`, which must outlive the menu.
OwnerMenu::OwnerMenu(OwnerLine& line, const MessageStore& store, OwnerMenuSetup setup)
    : line_(line), store_(store), setup_(std::move(setup)) {}

OwnerMenu::~OwnerMenu() {
  Wipe(entered_);
  Wipe(setup_.pin);
}

// A new fixed text above has to be added here too. The words for counts, times and digits come
// from helpers and are not in this list.
Words OwnerMenu::Phrases() {
  return {kAskPin,        kWrongPin,       kYouHave,        kAnd,           kNewMessage,      kNewMessages,
          kSavedMessage,  kSavedMessages,  kDeletedMessage, kReceived,      kMainOptions,     kMessageOptions,
          kMessageHelp,   kNoMessages,     kNoMore,         kFirst,         kDeleted,         kSaved,
          kNumberIs,      kUnknownCaller,  kCannotPlay,     kDidNotWork,    kNoSuchKey,       kGreetingOptions,
          kRecordAfterTone, kYourNewGreeting, kKeepOptions, kKept,          kStandardBack,    kDiscarded,
          kNothingRecorded, kGoodbye};
}

// The state set here is the one whose keys count while the prompt still plays, which is what makes
// type-ahead work.
void OwnerMenu::Speak(State next, const Words& words) {
  state_ = next;
  saying_ = true;
  line_.Say(words);
}

// Only the five states that wait for a key have a prompt to repeat; the others give no words.
Words OwnerMenu::PromptOf(State s) const {
  switch (s) {
    case State::kPin:
      return {kAskPin};
    case State::kMain:
      return {kMainOptions};
    case State::kAfterMessage:
      return {kMessageOptions};
    case State::kGreeting:
      return {kGreetingOptions};
    case State::kKeep:
      return {kKeepOptions};
    default:
      return {};
  }
}

void OwnerMenu::Begin() { Speak(State::kPin, PromptOf(State::kPin)); }

void OwnerMenu::WaitForKey() {
  waiting_ = true;
  line_.Wait(setup_.wait);
}

void OwnerMenu::OnPlayDone() {
  if (over_) return;
  saying_ = false;
  switch (state_) {
    case State::kPin:
    case State::kMain:
    case State::kAfterMessage:
    case State::kGreeting:
    case State::kKeep:
      WaitForKey();
      break;
    case State::kPinPause: {
      // Each wrong try waits longer before the next may start.
      platform::Duration pause = setup_.wrongPinPause;
      // With the default pause this is 1 s after the first wrong try and 2 s after the second; the
      // third ends the call in CheckPin.
      for (int i = 1; i < wrongTries_; ++i) pause *= 2;
      waiting_ = true;
      line_.Wait(pause);
      break;
    }
    case State::kEnvelope:
      PlayCurrent();
      break;
    case State::kMessage:
      Speak(State::kAfterMessage, PromptOf(State::kAfterMessage));
      break;
    case State::kBeep:
      // The wait started here limits the recording: when it runs out, OnTimer calls EndRecording
      // just as # would.
      if (line_.Record(setup_.recordPath)) {
        state_ = State::kRecording;
        waiting_ = true;
        line_.Wait(setup_.longestGreeting);
      } else {
        problems_.push_back("the new greeting did not start recording");
        GreetingMenu({kDidNotWork});
      }
      break;
    case State::kReviewIntro:
      if (line_.Play(setup_.recordPath)) state_ = State::kReview;
      else Speak(State::kKeep, PromptOf(State::kKeep));
      break;
    case State::kReview:
      Speak(State::kKeep, PromptOf(State::kKeep));
      break;
    case State::kHearGreeting:
      GreetingMenu();
      break;
    case State::kGoodbye:
      line_.HangUp();
      Finish();
      break;
    case State::kRecording:
    case State::kOver:
      break;
  }
}

void OwnerMenu::OnTimer() {
  if (over_) return;
  waiting_ = false;
  switch (state_) {
    case State::kPinPause:
      Speak(State::kPin, PromptOf(State::kPin));
      break;
    case State::kRecording:
      EndRecording();
      break;
    case State::kPin:
    case State::kMain:
    case State::kAfterMessage:
    case State::kGreeting:
    case State::kKeep:
      // A key sets repeats_ back to 0, so the count covers one stretch of silence. With the
      // default wait that is 6 s, the prompt again, 6 s more, then goodbye.
      if (repeats_ == 0) {
        repeats_ = 1;
        Speak(state_, PromptOf(state_));
      } else {
        Goodbye();
      }
      break;
    default:
      break;
  }
}

void OwnerMenu::OnDigit(char digit) {
  // Keys are dropped during the pause, so typing ahead cannot shorten the delay after a wrong PIN,
  // and during the goodbye, which nothing may turn back into a menu.
  if (over_ || state_ == State::kGoodbye || state_ == State::kPinPause) return;
  repeats_ = 0;
  // Returns before the wait is cancelled below: a stray key must leave the recording's time limit
  // running.
  if (state_ == State::kRecording) {
    if (digit == '#') EndRecording();
    return;
  }
  if (waiting_) {
    waiting_ = false;
    line_.CancelWait();
  }
  // Skipping applies only to a message that is playing; from the envelope or the options the same
  // keys reach MessageKey and play it from the start. When Skip returns false the playback has
  // already stopped and no OnPlayDone follows, so the options are spoken here.
  if (state_ == State::kMessage && (digit == '1' || digit == '3')) {
    if (!line_.Skip(digit == '1' ? -setup_.skipSeconds : setup_.skipSeconds))
      Speak(State::kAfterMessage, PromptOf(State::kAfterMessage));
    return;
  }
  // Type-ahead: the key cuts what plays and counts at once.
  if (saying_ || state_ == State::kMessage || state_ == State::kReview || state_ == State::kHearGreeting) {
    // Stopping also holds back the OnPlayDone of what was cut, which would otherwise act on the
    // state the key leads to.
    saying_ = false;
    line_.StopPlaying();
  }
  switch (state_) {
    case State::kPin:
      // Neither # nor * becomes part of the entry, and digits past the 64th are ignored, which
      // bounds its length.
      if (digit == '#') CheckPin();
      else if (digit == '*') Wipe(entered_);  // start the PIN again
      else if (entered_.size() < 64) entered_ += digit;
      break;
    case State::kMain:
      if (digit == '1') StartListening();
      else if (digit == '3') GreetingMenu();
      else if (digit == '*') Goodbye();
      else if (digit == '0') MainMenu();
      else MainMenu({kNoSuchKey});
      break;
    case State::kEnvelope:
    case State::kMessage:
    case State::kAfterMessage:
      MessageKey(digit);
      break;
    case State::kGreeting:
    case State::kHearGreeting:
      GreetingKey(digit);
      break;
    case State::kBeep:
      // The tone was cut short: the recording starts now.
      OnPlayDone();
      break;
    case State::kReviewIntro:
    case State::kReview:
    case State::kKeep:
      KeepKey(digit);
      break;
    default:
      break;
  }
}

void OwnerMenu::CheckPin() {
  const bool right = SamePin(entered_, setup_.pin);
  Wipe(entered_);
  if (!right) {
    ++wrongTries_;
    if (wrongTries_ >= setup_.pinTries) Goodbye({kWrongPin});
    else Speak(State::kPinPause, {kWrongPin});
    return;
  }
  signedIn_ = true;
  std::string why;
  // Without a session of its own, a deletion would wait only for this
  // machine: another one starting on the folder could finish it early.
  session_ = ListeningSession::Open(store_.folder().dir(), &why);
  if (!session_) problems_.push_back("deletions cannot wait for the session's end: " + why);
  // A store that does not list still lets the owner in, with an empty mailbox and a noted problem.
  std::optional<std::vector<MessageEntry>> all = store_.List(&why);
  if (!all) problems_.push_back("the mailbox does not read: " + why);
  // New ones first, then the saved ones, each oldest first.
  messages_.clear();
  // Two passes, each keeping the store's order: new, saved, new becomes new, new, saved, so fresh
  // is 2 and the saved count 3 - 2 = 1. Messages in other states are left out, which the
  // subtraction relies on.
  for (const char* state : {"new", "saved"})
    for (const MessageEntry& e : all.value_or(std::vector<MessageEntry>{}))
      if (e.state == state) messages_.push_back(e);
  long fresh = 0;
  for (const MessageEntry& e : messages_) fresh += e.state == "new";
  Speak(State::kMain, CountsAnnouncement(fresh, static_cast<long>(messages_.size()) - fresh));
}

// OwnerCallerScript builds what it expects to hear from this same function, so a change of wording
// reaches its check too.
Words OwnerMenu::CountsAnnouncement(long fresh, long saved) {
  return Join(Join(Join(Words{kYouHave}, CountWords(fresh, kNewMessage, kNewMessages)),
                   Join(Words{kAnd}, CountWords(saved, kSavedMessage, kSavedMessages))),
              {kMainOptions});
}

void OwnerMenu::MainMenu(Words before) { Speak(State::kMain, Join(std::move(before), PromptOf(State::kMain))); }

// Past the empty test current_ is a valid index. Mark changes entries but does not erase them, so
// the index stays valid while the owner moves about.
void OwnerMenu::StartListening() {
  current_ = 0;
  if (messages_.empty()) MainMenu({kNoMessages});
  else Introduce();
}

// Mark updates the entry in messages_, so a message deleted in this call can still be reached and
// is announced as deleted.
Words OwnerMenu::Envelope() const {
  const MessageEntry& m = messages_[current_];
  Words w{m.state == "saved" ? kSavedMessage : m.state == "deleted" ? kDeletedMessage : kNewMessage, kReceived};
  return Join(Join(w, WhenWords(m.start)), CallerWords(m.number));
}

void OwnerMenu::Introduce(Words before) { Speak(State::kEnvelope, Join(std::move(before), Envelope())); }

void OwnerMenu::PlayCurrent() {
  // Set without Speak, so saying_ stays false: a sound file is not a prompt. That is why OnDigit
  // and OnHangUp test for kMessage, kReview and kHearGreeting by state before they stop the
  // playback.
  state_ = State::kMessage;
  std::string why;
  // Kept in a member because the line goes on playing from its path after this method returns; the
  // next fetch replaces it.
  playing_ = store_.Fetch(messages_[current_], &why);
  if (!playing_ || !line_.Play(playing_->path())) {
    problems_.push_back("message " + messages_[current_].file + " did not play" + (playing_ ? "" : ": " + why));
    Speak(State::kAfterMessage, Join({kCannotPlay}, PromptOf(State::kAfterMessage)));
  }
}

void OwnerMenu::MessageKey(char digit) {
  const Words options = PromptOf(State::kAfterMessage);
  switch (digit) {
    case '1':
    case '2':
    case '3':
      PlayCurrent();
      break;
    case '4':
      Move(-1, {});
      break;
    case '5':
      // The envelope leads into the message again, so 5 also starts the message from its
      // beginning.
      Introduce();
      break;
    case '6':
      Move(+1, {});
      break;
    case '7':
      Mark(MessageState::kDeleted);
      break;
    case '8': {
      const Words digits = DigitWords(messages_[current_].number);
      Speak(State::kAfterMessage, Join(digits.empty() ? Words{kNumberIs, kUnknownCaller} : Join({kNumberIs}, digits),
                                       options));
      break;
    }
    case '9':
      Mark(MessageState::kSaved);
      break;
    case '0':
      // The help is spoken in place of the options; if no key follows, OnTimer repeats the shorter
      // options.
      Speak(State::kAfterMessage, {kMessageHelp});
      break;
    case '*':
      MainMenu();
      break;
    default:
      Speak(State::kAfterMessage, Join({kNoSuchKey}, options));
      break;
  }
}

// At either end current_ stays where it is. With three messages, 6 at index 2 says there are no
// more and gives the main menu, while 4 at index 0 introduces the first one again. `before` is
// spoken ahead of whichever comes next.
void OwnerMenu::Move(int step, Words before) {
  if (step > 0 && current_ + 1 >= messages_.size()) {
    MainMenu(Join(std::move(before), {kNoMore}));
  } else if (step < 0 && current_ == 0) {
    Introduce(Join(std::move(before), {kFirst}));
  } else {
    current_ = step > 0 ? current_ + 1 : current_ - 1;
    Introduce(std::move(before));
  }
}

void OwnerMenu::Mark(MessageState state) {
  std::string why;
  MessageEntry& m = messages_[current_];
  if (!store_.SetState(m, state, &why, session_ ? session_->id() : "")) {
    problems_.push_back("cannot mark " + m.file + " " + StateName(state) + ": " + why);
    Speak(State::kAfterMessage, Join({kDidNotWork}, PromptOf(State::kAfterMessage)));
    return;
  }
  // Changed only once the store has taken the new state, so the envelope does not announce one
  // that failed.
  m.state = StateName(state);
  Move(+1, {state == MessageState::kDeleted ? kDeleted : kSaved});
}

void OwnerMenu::GreetingMenu(Words before) {
  Speak(State::kGreeting, Join(std::move(before), PromptOf(State::kGreeting)));
}

void OwnerMenu::GreetingKey(char digit) {
  std::error_code ec;
  switch (digit) {
    case '1':
      Speak(State::kBeep, {kRecordAfterTone, kBeepWord});
      break;
    case '2': {
      // With an error code exists does not throw; a path that cannot be examined counts as absent,
      // and the standard greeting plays.
      const std::string& own = fs::exists(setup_.ownGreetingPath, ec) ? setup_.ownGreetingPath
                                                                       : setup_.standardGreetingPath;
      state_ = State::kHearGreeting;
      if (!line_.Play(own)) GreetingMenu({kDidNotWork});
      break;
    }
    case '3':
      // Removing a file that is not there sets no error, so 3 without an own greeting also answers
      // that the standard one is back.
      fs::remove(setup_.ownGreetingPath, ec);
      if (ec) problems_.push_back("cannot remove the own greeting: " + ec.message());
      GreetingMenu({ec ? kDidNotWork : kStandardBack});
      break;
    case '*':
      MainMenu();
      break;
    case '0':
      GreetingMenu();
      break;
    default:
      GreetingMenu({kNoSuchKey});
      break;
  }
}

void OwnerMenu::EndRecording() {
  // After OnTimer the wait has run out and waiting_ is already false; only # leaves one to cancel.
  if (waiting_) {
    waiting_ = false;
    line_.CancelWait();
  }
  line_.StopRecording();
  // Read after StopRecording, when the recording has ended. One that does not read or holds no
  // audio is removed and never offered for keeping.
  const std::optional<Audio> made = ReadWav(setup_.recordPath);
  if (made && !made->bytes.empty()) {
    Speak(State::kReviewIntro, {kYourNewGreeting});
  } else {
    std::error_code ec;
    fs::remove(setup_.recordPath, ec);
    GreetingMenu({kNothingRecorded});
  }
}

// The recording stays at recordPath while the owner decides: 2 records to the same path again, and
// 3 removes it.
void OwnerMenu::KeepKey(char digit) {
  std::error_code ec;
  switch (digit) {
    case '1':
      KeepGreeting();
      break;
    case '2':
      Speak(State::kBeep, {kRecordAfterTone, kBeepWord});
      break;
    case '3':
      fs::remove(setup_.recordPath, ec);
      GreetingMenu({kDiscarded});
      break;
    default:
      Speak(State::kKeep, Join({kNoSuchKey}, PromptOf(State::kKeep)));
      break;
  }
}

// Into the mailbox folder in one step: a machine answering at this moment
// plays the old greeting or the new one, never a part.
void OwnerMenu::KeepGreeting() {
  // Not ".part": that is a message being recorded, to a starting machine.
  const std::string part = setup_.ownGreetingPath + ".tmp";
  std::error_code ec;
  // Copied beside the target first, because a rename cannot cross file systems and recordPath may
  // lie on another one. The rename then swaps in the complete file.
  fs::copy_file(setup_.recordPath, part, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(part, setup_.ownGreetingPath, ec);
  // The recording itself is left in place, so the owner can press 1 again.
  if (ec) {
    fs::remove(part, ec);
    problems_.push_back("cannot keep the new greeting in " + setup_.ownGreetingPath);
    Speak(State::kKeep, Join({kDidNotWork}, PromptOf(State::kKeep)));
    return;
  }
  fs::remove(setup_.recordPath, ec);
  GreetingMenu({kKept});
}

// The call is not ended here but in OnPlayDone, once the farewell has been heard.
void OwnerMenu::Goodbye(Words before) { Speak(State::kGoodbye, Join(std::move(before), {kGoodbye})); }

void OwnerMenu::OnHangUp() {
  if (over_) return;
  // A greeting cut off by hanging up was never reviewed, so it is dropped and the greeting in use
  // stays.
  if (state_ == State::kRecording) {
    line_.StopRecording();
    std::error_code ec;
    fs::remove(setup_.recordPath, ec);
  }
  if (saying_ || state_ == State::kMessage || state_ == State::kReview || state_ == State::kHearGreeting)
    line_.StopPlaying();
  Finish();
}

void OwnerMenu::Finish() {
  // Lets a hang-up and a goodbye that meet end the session once, without a second removal.
  if (over_) return;
  over_ = true;
  state_ = State::kOver;
  if (waiting_) {
    waiting_ = false;
    line_.CancelWait();
  }
  Wipe(entered_);
  // The session is over: what the owner deleted goes now.
  if (signedIn_) store_.RemoveDeleted(session_ ? session_->id() : "");
  // Closed only after RemoveDeleted, which needs its id to find this session's deletions.
  session_.reset();
}

}  // namespace corvane::tools::am

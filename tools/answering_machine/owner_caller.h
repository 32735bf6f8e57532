// The owner's call at the end of the scripted walk-through: when the
// callers are done, the owner calls, presses * during the greeting, gives
// the PIN, listens to the counts and a little of the first message, and
// leaves. The check afterwards tells whether the counts it heard are the
// mailbox's, prompt by prompt, by correlation with the cached prompts.
#pragma once

#include <string>

#include "corvane/platform/clock.h"
#include "corvane/platform/sim_telephony.h"
#include "tools/answering_machine/callers.h"
#include "tools/answering_machine/message_store.h"
#include "tools/answering_machine/prompt_cache.h"
#include "tools/answering_machine/spoken_words.h"

namespace corvane::tools::am {

class OwnerCallerScript {
 public:
  OwnerCallerScript(std::string pin, PromptCache& prompts, const MessageStore& store);
  ~OwnerCallerScript();
  OwnerCallerScript(const OwnerCallerScript&) = delete;
  OwnerCallerScript& operator=(const OwnerCallerScript&) = delete;

  // Calls once `callers` has finished.
  void StartAfter(const FarEndScript& callers);
  bool Finished() const { return finished_; }
  // Prints what was heard; true when the counts were.
  bool Check();

 private:
  void Offer();
  void Follow();
  void Press(char key);

  std::string pin_;
  PromptCache& prompts_;
  const MessageStore& store_;
  platform::sim::FarEnd far_{0};
  platform::sim::FarCallId call_ = 0;
  Words expected_;
  platform::TimePoint offeredAt_{}, connectedAt_{};
  bool connected_ = false;
  bool finished_ = false;
  long countsFrom_ = -1;  // where in what it heard the counts began
  int ring_ = 0;
};

// A PIN for the walk-through's owner when none is configured: six random
// digits, known only to this run.
std::string RunPin();

}  // namespace corvane::tools::am

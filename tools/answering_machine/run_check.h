// The check at the end of a run on the embedded line: every call left a
// message that holds what its caller said, the files are valid WAV for
// soxi, and the mailbox index matches the files.
#pragma once

#include <vector>

#include "tools/answering_machine/callers.h"
#include "tools/answering_machine/machine.h"
#include "tools/answering_machine/message_store.h"

namespace corvane::tools::am {

// Thresholds, stated in the summary.
inline constexpr double kMinCorrelation = 0.95;
inline constexpr double kBlockSeconds = 0.1;  // one recording buffer

// Prints the summary; true when everything matched. A message may end at
// the machine's limit, maxSeconds, before its caller ends it.
bool CheckRun(const MessageStore& store, const std::vector<CallRecord>& machineCalls, const FarEndScript& farEnd,
              double maxSeconds);

// The check on a real line, where no script tells what the callers said:
// every kept message is a valid WAV file of the length the index gives,
// soxi reads it alike, the index matches the files, and no call had a step
// fail. A caller who hung up before the beep leaves no message, which is
// no failure. Prints the summary; true when everything matched.
bool CheckMailbox(const MessageStore& store, const std::vector<CallRecord>& machineCalls);

}  // namespace corvane::tools::am

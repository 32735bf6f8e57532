// --play N: plays a message of the mailbox on the default output device.
#pragma once

#include "tools/answering_machine/mailbox.h"

namespace corvane::tools::am {

// Returns the program's exit code.
int PlayMessage(const Mailbox& mailbox, int number);

}  // namespace corvane::tools::am

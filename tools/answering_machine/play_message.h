// --play N: plays a message of the mailbox on the default output device.
#pragma once

#include <string>

#include "tools/answering_machine/message_store.h"

namespace corvane::tools::am {

// "playing FILE on ...": the sound card the default output device (the
// wave mapper) takes, or that there is none and the device is silent.
std::string PlayingOn(const std::string& file);

// Says where it plays; returns the program's exit code.
int PlayMessage(const MessageStore& store, int number);

}  // namespace corvane::tools::am

// Secrets (passwords) for the program: read from a file or the environment,
// never from the command line, never printed, overwritten when done.
#pragma once

#include <string>

namespace corvane::tools::am {

// The first line of `file` when a file is named, else the value of the
// environment variable `variable` (empty when it is not set). False, with
// a reason naming `option` and the file (when `why` is given), when the
// file gives no line.
bool ReadSecret(const std::string& file, const char* variable, const std::string& option, std::string& secret,
                std::string* why);

// Overwrites the secret's characters and empties it.
void WipeSecret(std::string& secret);

}  // namespace corvane::tools::am

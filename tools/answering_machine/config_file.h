// The configuration file: every option of the command line can also be a
// key of a TOML file (`--config FILE`; `sip-listen = "127.0.0.1:5062"`),
// the command line winning over the file. Passwords never come from it:
// a key naming a password (other than a *-password-file) is refused, so a
// secret does not end up in a file that is copied and shown around.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace corvane::tools::am {

// Adds --config to `app`, read with the password rule above; call once
// every other option is in. Actions that end the program at once (--list,
// --play...) stay off the file.
void UseConfigFile(CLI::App& app);

// A configuration file naming every key the file can hold, each with its
// description and its default, commented out: a start to edit.
std::string DefaultConfigFile(const CLI::App& app);

}  // namespace corvane::tools::am

// The answering machine on a real SIP line: its options turned into the
// platform's SIP line configuration.
#pragma once

#include <optional>
#include <string>

#include "corvane/platform/sip_line.h"
#include "tools/answering_machine/options.h"

namespace corvane::tools::am {

// Where the password comes from when --sip-password-file is not given.
inline constexpr const char* kSipPasswordVariable = "CORVANE_SIP_PASSWORD";

// Calls taken at once without --max-calls: as many as the descriptor
// limit (raised to the hard limit) leaves room for, up to what one core
// carries.
int DefaultMaxCalls();

// The SIP line from --sip-listen (one port, shown as --max-calls lines,
// a call on each), --sip-register, --sip-user, --sip-display-name, the
// password (from the file or the environment), and the transport, TLS,
// SRTP, RTP port and bind/advertise options, and --mwi-notify;
// nullopt with a reason when an option is malformed or the password cannot
// be read. The password is never put in `why`.
std::optional<platform::sip::SipLineConfig> SipLineConfigOf(const Options& o, std::string* why);

// Overwrites the configuration's passwords before it goes away.
void WipePasswords(platform::sip::SipLineConfig& config);

// Installs the line on this thread, then wipes the configuration's
// passwords (the line keeps its own copy); false with a reason when it
// cannot.
bool InstallSipLine(platform::sip::SipLineConfig& config, std::string* why);

// "127.0.0.1:5062", the address peers reach the line at (the advertised
// one) and the port it really listens on.
std::string SipLineAddress(const platform::sip::SipLineConfig& config);

}  // namespace corvane::tools::am

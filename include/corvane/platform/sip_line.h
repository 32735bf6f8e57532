// The SIP line: real phone lines over SIP/RTP in place of the simulated
// ones. The host installs it with one line per account; the controls use it
// unchanged through the telephony service.
//
// The thread that installs the lines runs the SIP stack: its message loop
// serves the lines' sockets and timers while it waits, so the host keeps
// running its loop as before (GetMessage, RunUntil...). The lines run on the
// real clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvane/platform/clock.h"
#include "corvane/platform/tapi.h"

namespace corvane::platform::sip {

struct SipAccountConfig {
  // Where the line listens for SIP over UDP. Port 0: any free port
  // (SipLinePort tells which).
  std::string address = "127.0.0.1";
  std::uint16_t port = 5060;
  // The user part of our Contact, and the name we show.
  std::string user = "corvane";
  std::string displayName = "Corvane";
  // Calls the line carries at once; one more gets 486 Busy Here.
  unsigned maxCalls = 1;
  // Optional: a registrar (sip:host[:port]) the line registers with as
  // sip:user@host, answering its digest challenges with authUser (user
  // when empty) and password. The line keeps its own copy of the password
  // in memory only, wiped when the line goes, and never shows it.
  std::string registrar;
  std::string authUser;
  std::string password;
};

enum class SipRegistration {
  kNone,        // no registrar configured
  kPending,     // the first REGISTER is under way
  kRegistered,  // the registrar took the binding
  kFailed,      // refused (a wrong password, say) or no answer
};

struct SipLineConfig {
  std::vector<SipAccountConfig> accounts{1};
  // How often an offered call rings (one ring message each time).
  Duration ringInterval = std::chrono::seconds(3);
  // Symmetric RTP: a call's audio is taken from, and sent to, where the
  // caller's audio really comes from (the first packets of one stream from
  // the caller's address), not only the port its SDP names. On by default:
  // a caller behind NAT sends from another port than it names. Off, only
  // the SDP's address and port are heard.
  bool symmetricRtp = true;
  // Overload, per line: a new INVITE is answered 503 Service Unavailable
  // with Retry-After (retryAfterSeconds) at once, before any call is made
  // of it, when it waited in the line's socket longer than maxQueueWait
  // (the loop is behind) or when maxNewCallsPerSecond have come in this
  // second already.
  Duration maxQueueWait = std::chrono::milliseconds(500);
  unsigned maxNewCallsPerSecond = 30;
  unsigned retryAfterSeconds = 10;
};

// Replaces the telephony provider by SIP lines, one per account, on the
// calling thread. 0, LINEERR_INVALPARAM for a configuration without
// accounts or with a maximum of 0 calls, LINEERR_OPERATIONFAILED when the
// stack cannot start or a line's socket cannot be opened (the provider in
// place stays then), LINEERR_RESOURCEUNAVAIL when another thread runs the
// SIP stack.
LONG InstallSipLines(const SipLineConfig& config);

// The UDP port the SIP line `line` listens on; 0 when line is no SIP line.
std::uint16_t SipLinePort(DWORD line);

// The RTP the line's calls have carried since it was installed.
struct SipLineTraffic {
  std::uint64_t rtpSent = 0;
  std::uint64_t rtpReceived = 0;  // from the negotiated peers
  std::uint64_t rtpIgnored = 0;   // from anywhere else, or malformed
};
SipLineTraffic SipLineTrafficOf(DWORD line);

// Where the line's registration stands (kNone for no SIP line).
SipRegistration SipLineRegistration(DWORD line);

// Whether the SIP lines take new calls; on when they are installed. Off (a
// host draining before it ends), every line answers new INVITEs and
// OPTIONS 503 Service Unavailable with Retry-After at once, so a balancer
// in front moves away, while the calls in progress go on. Any thread.
void SetSipLinesTakingCalls(bool taking);
bool SipLinesTakingCalls();

}  // namespace corvane::platform::sip

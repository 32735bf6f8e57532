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

// SRTP with SDES keys (a=crypto) for a call's audio: never, when the
// caller offers it, or for every call (a plain RTP offer is then refused
// with 488).
enum class SrtpPolicy { kOff, kOffer, kRequired };

// The audio codings a line's calls may use: G.711 mu-law and A-law (8 kHz)
// and G.722 (wideband, 16 kHz, at 64 kbit/s).
enum class SipCodec { kPcmu, kPcma, kG722 };

// What the line takes SIP over: one transport a line.
enum class SipTransport { kUdp, kTcp, kTls };

struct SipAccountConfig {
  // Where the line's sockets are bound, SIP and its calls' RTP alike: a
  // numeric address, or all interfaces ("0.0.0.0", "::"). Port 0: any free
  // port (SipLinePort tells which).
  std::string address = "127.0.0.1";
  std::uint16_t port = 5060;
  // The numeric address peers are given to reach the line at, in its
  // Contact (its registration's too, over UDP; over TCP and TLS that one
  // names the address the connection is bound to) and in its calls' SDP.
  // Empty: `address`, which must then be a single one (a line bound to all
  // interfaces needs one given).
  std::string advertisedAddress;
  SipTransport transport = SipTransport::kUdp;
  // TLS: the line's certificate (PEM, its chain after it) and private key
  // (PEM), each a file read when the line starts. With a CA file (PEM),
  // every TLS peer must present a certificate that CA signed, or its
  // connection is refused in the handshake; without one, peers are not
  // asked for a certificate.
  std::string tlsCertificateFile;
  std::string tlsKeyFile;
  std::string tlsCaFile;
  // The user part of our Contact, and the name we show.
  std::string user = "corvane";
  std::string displayName = "Corvane";
  // Line devices the account shows on its one port (appearances): each is
  // a line of its own, with its own wave devices, carrying up to maxCalls
  // calls at once. A new call is offered on the lowest-numbered appearance
  // with room; when none has any, it gets 486 Busy Here.
  unsigned appearances = 1;
  // Calls each appearance carries at once.
  unsigned maxCalls = 1;
  // Optional: a registrar (sip:host[:port]) the line registers with as
  // sip:user@host, answering its digest challenges with authUser (user
  // when empty) and password. The line keeps its own copy of the password
  // in memory only, wiped when the line goes, and never shows it.
  std::string registrar;
  std::string authUser;
  std::string password;
  // Optional: a phone (a sip: URI) that does not subscribe to the
  // account's message summary is sent it unsolicited, a NOTIFY on every
  // change (a failed one tried again, a few times at most).
  std::string mwiNotifyUri;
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
  // SRTP (AES_CM_128_HMAC_SHA1_80 or _32, keys in the SDP as RFC 4568
  // gives). An RTP/SAVP offer gets SRTP with the first a=crypto the line
  // takes (none: 488); so does an RTP/AVP offer that carries one, which
  // callers send when they would rather have SRTP than not; other RTP/AVP
  // offers get plain RTP unless SRTP is required. Off: only RTP/AVP, in
  // the clear, whatever a=crypto it has. Our key for each call comes from
  // the system's random source and is never shown. Calls the line places
  // offer RTP/SAVP with our key when SRTP is required (an answer without a
  // key for it ends the call), plain RTP otherwise.
  SrtpPolicy srtp = SrtpPolicy::kOffer;
  // The codecs calls may use, in our order of preference, each once. A
  // caller's offer is answered with the first of these it carries (the
  // caller's own order does not count), and our answer names that one
  // alone; an offer with none of them gets 488. Calls the line places
  // offer them in this order, and take the one the answer names first.
  // While a call uses G.722 its line's wave devices run at 16 kHz (16-bit
  // mono), at 8 kHz otherwise; the wave mapper converts for a host that
  // asks for another rate.
  std::vector<SipCodec> codecs{SipCodec::kPcmu, SipCodec::kPcma, SipCodec::kG722};
  // Overload, per line: a new INVITE is answered 503 Service Unavailable
  // with Retry-After (retryAfterSeconds) at once, before any call is made
  // of it, when it waited in the line's socket longer than maxQueueWait
  // (the loop is behind) or when maxNewCallsPerSecond have come in this
  // second already.
  Duration maxQueueWait = std::chrono::milliseconds(500);
  unsigned maxNewCallsPerSecond = 30;
  unsigned retryAfterSeconds = 10;
  // The UDP ports a call's RTP socket is taken from, both included; RTP
  // takes even ports, so the range must hold one. A call that finds none
  // free is refused with 503 Service Unavailable.
  std::uint16_t rtpPortLow = 10000;
  std::uint16_t rtpPortHigh = 59998;
  // Session timers (RFC 4028), the line answering: a caller's
  // Session-Expires is taken when it is at least sessionMinimum seconds
  // (422 with Min-SE otherwise). A caller that supports the extension
  // refreshes (refresher=uac, unless it asks otherwise) with a re-INVITE or
  // an UPDATE, answered 200 with Session-Expires (over TCP and TLS the 200
  // to a re-INVITE goes without it); a call whose refresh
  // does not come before the interval ends is hung up (BYE). A caller that
  // asks the line to refresh, or lacks the extension, is answered
  // refresher=uas, and the line refreshes half-way through each interval:
  // with an UPDATE carrying Session-Expires when the caller allows UPDATE,
  // else with a re-INVITE offering the call's SDP unchanged; a refresh
  // that times out or gets 408 or 481 hangs the call up.
  // sessionExpires: the interval the line asks of callers that name none,
  // in seconds (0: none).
  std::uint32_t sessionExpires = 0;
  std::uint32_t sessionMinimum = 90;
};

// Replaces the telephony provider by SIP lines on the calling thread: the
// accounts' appearances in turn, account 0's first. 0, LINEERR_INVALPARAM
// for a configuration without accounts, or with an account of no
// appearances or a maximum of 0 calls, an RTP port range without an even
// port, no codecs or one named twice, an address that cannot be bound or
// advertised as given, or TLS without a certificate and key,
// LINEERR_OPERATIONFAILED when the
// stack cannot start or a line's socket cannot be opened (the provider in
// place stays then), LINEERR_RESOURCEUNAVAIL when another thread runs the
// SIP stack.
LONG InstallSipLines(const SipLineConfig& config);

// The descriptors the process may hold, after raising its limit as far as
// its hard limit allows (as InstallSipLines does too): what a host sizes
// the calls it takes by.
int SipDescriptorLimit();

// The port the SIP line `line` listens on (over its transport; its
// account's, shared by the account's appearances); 0 when line is no SIP
// line.
std::uint16_t SipLinePort(DWORD line);

// The RTP the line's calls have carried since it was installed (of this
// appearance only).
struct SipLineTraffic {
  std::uint64_t rtpSent = 0;
  std::uint64_t rtpReceived = 0;  // from the negotiated peers
  std::uint64_t rtpIgnored = 0;   // from anywhere else, or malformed
  // Missing from the peers' streams by their sequence numbers (RFC 3550's
  // count: expected less received, a call's duplicates making up for its
  // losses).
  std::uint64_t rtpLost = 0;
  // RTCP reports (RFC 3550 sender and receiver reports, every few
  // seconds of a call) sent, and read from the far ends.
  std::uint64_t rtcpSent = 0;
  std::uint64_t rtcpReceived = 0;
};
SipLineTraffic SipLineTrafficOf(DWORD line);

// How the line's current call (the one on its wave devices) fares, from
// its RTP and the RTCP reports both ways.
struct SipCallQuality {
  bool active = false;  // false: the line has no call with media
  std::uint64_t packetsSent = 0;
  std::uint64_t octetsSent = 0;  // RTP payload
  std::uint64_t packetsReceived = 0;
  // Of the far end's audio as we receive it: packets missing from its
  // sequence, as a count and as a share (0..1) of those expected, and the
  // interarrival jitter.
  std::uint64_t packetsLost = 0;
  double fractionLost = 0;
  double jitterMs = 0;
  // Of our audio, as the far end's last report gives it: set once one
  // has come. peerFractionLost covers the interval before that report.
  bool peerReported = false;
  std::uint64_t peerPacketsLost = 0;
  double peerFractionLost = 0;
  double peerJitterMs = 0;
  // From the far end's reports on ours: 0 until one has come back.
  double roundTripMs = 0;
  std::uint64_t reportsSent = 0;
  std::uint64_t reportsReceived = 0;
};
SipCallQuality SipLineCallQuality(DWORD line);

// Where the registration of the line's account stands (kNone for no SIP
// line).
SipRegistration SipLineRegistration(DWORD line);

// Whether the SIP lines take new calls; on when they are installed. Off (a
// host draining before it ends), every line answers new INVITEs and
// OPTIONS 503 Service Unavailable with Retry-After at once, so a balancer
// in front moves away, while the calls in progress go on. Any thread.
void SetSipLinesTakingCalls(bool taking);
bool SipLinesTakingCalls();

// Message-waiting indication (RFC 3842) of account `account` (an index
// into the configuration's accounts): how many voice messages are new and
// how many old. Phones that subscribe to its message-summary are told at
// once when the counts differ from the last ones, and are told them first
// when they subscribe (no messages until a host sets any); so is the
// account's mwiNotifyUri. On the thread that installed the lines. 0, or
// LINEERR_INVALPARAM without SIP lines or with no such account.
LONG SetMessageSummary(std::size_t account, unsigned newMessages, unsigned oldMessages);

// The message-summary subscriptions open on `account` (0 for none).
std::size_t SipMessageSubscriptions(std::size_t account);

// Ends every account's message-summary subscriptions, a final NOTIFY
// (Subscription-State: terminated) to each, and runs the loop until their
// phones have answered or a few seconds have gone: for a host that is
// about to close. On the thread that installed the lines.
void EndMessageSummaries();

}  // namespace corvane::platform::sip

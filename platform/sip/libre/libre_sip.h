// SIP signalling through the SIP stack, in terms the provider uses: calls
// ("legs") named by number, the parts of an INVITE the provider reads, and
// the responses it gives. Nothing of the stack's own types shows here.
// Every function runs on the stack's thread; every event arrives there.
#pragma once

#include "platform/sip/session_timer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sip/libre/libre_mwi.h"
#include "platform/sip/libre/libre_transports.h"

namespace corvane::platform::sip {

using LegId = std::uint32_t;

// The parts of an incoming INVITE that say who calls and with what media.
struct InviteRequest {
  std::string fromDisplayName;  // unquoted; empty without one
  std::string fromUser;         // user part of the From URI
  std::string fromHost;
  std::vector<std::string> assertedIdentities;  // P-Asserted-Identity values, as sent
  std::vector<std::string> privacy;             // Privacy values, as sent
  std::string toUser;
  std::string sourceAddress;  // where the INVITE came from (no port)
  bool sdpBody = false;  // the body is application/sdp
  std::string body;
};

// Reads a raw SIP request as the stack does and takes out what the provider
// reads of an INVITE: false when the stack cannot parse it. (The line uses
// the same reading on what its socket receives.)
bool ReadInvite(const std::uint8_t* data, std::size_t size, InviteRequest& out);

// What the line does with a datagram on its SIP socket before the stack
// takes it, as for a request from 127.0.0.1: the response it gives at
// once (empty when none), and whether the datagram goes on to the stack.
struct ScreenResult {
  std::string response;
  bool passes = true;
  std::string datagram;  // what the stack is given, when it passes
};
ScreenResult ScreenDatagram(const std::uint8_t* data, std::size_t size);

enum class LegEnd {
  kPeerHangUp,  // BYE from the far end
  kPeerCancel,  // CANCEL before the answer
  kRefused,     // our INVITE got a final error response (its code given)
  kLost,        // no ACK, a transport error, or a timeout
};

class SignallingEvents {
 public:
  virtual ~SignallingEvents();
  // A new INVITE. The provider answers it with Ring, Answer or Reject
  // before it returns; a leg left without any gets 500.
  virtual void InviteReceived(LegId leg, const InviteRequest& invite) = 0;
  // The far end's ACK to our 200, or its 200 to our INVITE: the call is up.
  virtual void LegEstablished(LegId leg) = 0;
  // A provisional response to our INVITE (100, 180, 183...).
  virtual void LegProgress(LegId leg, std::uint16_t code) = 0;
  // The SDP answer to our offer; false when it cannot be taken (the call
  // is then ended).
  virtual bool AnswerReceived(LegId leg, const std::string& answer) = 0;
  // A new offer inside the call (re-INVITE). Fills the answer; false
  // refuses it with 488.
  virtual bool OfferReceived(LegId leg, const std::string& offer, std::string& answer) = 0;
  // The leg is over; it is forgotten after this call. `code` is the final
  // response for kRefused, 0 otherwise.
  virtual void LegClosed(LegId leg, LegEnd how, std::uint16_t code) = 0;
};

struct SignallingConfig {
  std::string address = "127.0.0.1";  // bound; may be all interfaces
  std::uint16_t port = 0;  // 0: any free port
  // What our Contact and From name (empty: `address`).
  std::string advertisedAddress;
  TransportConfig transport;
  std::string contactUser = "corvane";
  std::string userAgent = "Corvane";
  // Overload: a new INVITE gets 503 with Retry-After, before anything is
  // made of it, once it has waited longer than maxQueueWait in the
  // socket's queue or once maxNewCallsPerSecond have come this second.
  std::chrono::milliseconds maxQueueWait{500};
  unsigned maxNewCallsPerSecond = 30;
  unsigned retryAfterSeconds = 10;
  // Message-waiting indication: the account subscribers are told of, and
  // where changes go unsolicited (empty: nowhere).
  std::string mwiAccount;
  std::string mwiNotifyUri;
  // Session timers as a server: the interval we ask of callers that name
  // none (0: none), and the shortest we take.
  SessionTimerPolicy sessionTimer;
};

class SipSignalling {
 public:
  // Opens the transport. nullptr with an errno value in `err`.
  static std::unique_ptr<SipSignalling> Open(const SignallingConfig& config, SignallingEvents& events, int& err);
  virtual ~SipSignalling();

  virtual std::uint16_t LocalPort() const = 0;
  virtual std::string LocalAddress() const = 0;

  // Incoming legs. Ring sends 180 Ringing; Answer sends 200 with the SDP
  // answer (the leg is up on the ACK); Reject sends a final error.
  virtual int Ring(LegId leg) = 0;
  virtual int Answer(LegId leg, const std::string& sdpAnswer) = 0;
  // Early media: 183 Session Progress with the SDP answer, after Ring and
  // before Answer (which then carries the same answer). Unreliable, as
  // RFC 3262 leaves it without 100rel.
  virtual int Progress(LegId leg, const std::string& sdpAnswer) = 0;
  virtual int Reject(LegId leg, std::uint16_t code, const char* reason) = 0;
  // Outgoing legs: sends an INVITE with our offer to `toUri`. 0 with the
  // new leg, or an errno value (EINVAL for a URI the stack cannot use).
  virtual int Call(const std::string& toUri, const std::string& fromName, const std::string& offer,
                   LegId& leg) = 0;
  // Registers `aor` at `registrar` (both sip: URIs) and keeps the binding
  // fresh; challenges are answered with the user and the password, which
  // the stack gets only while it computes its answer. `done` reports each
  // outcome: 0 registered, or the final status code (or an errno value).
  virtual int Register(const std::string& registrar, const std::string& aor, const std::string& displayName,
                       const std::string& authUser, const std::string* password, std::uint32_t expires,
                       std::function<void(int outcome)> done) = 0;
  // Sends a new offer inside an established leg (re-INVITE); the answer
  // comes through AnswerReceived. A 491 is retried by the stack after the
  // back-off RFC 3261 gives for our side of the dialog.
  virtual int Modify(LegId leg, const std::string& offer) = 0;
  // Ends a leg whatever its state (CANCEL while our INVITE is pending,
  // BYE when up, 486 before the answer) and
  // forgets it; no LegClosed follows. `released`, when given, runs on a
  // later turn of the stack's loop once the stack has let go of the leg:
  // the far end has answered the BYE or CANCEL with a final response, the
  // stack gave up on it, or nothing was owed. It never runs once the
  // signalling is gone.
  virtual void Hangup(LegId leg, std::function<void()> released = {}) = 0;
  virtual std::size_t LegCount() const = 0;
  // The line's message-summary subscriptions.
  virtual MwiNotifier& MessageWaiting() = 0;
};

}  // namespace corvane::platform::sip

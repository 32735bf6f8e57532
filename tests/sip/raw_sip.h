// A SIP caller written out by hand, for tests that send a line requests
// no real peer would: each request as text from a UDP socket on 127.0.0.1,
// its responses picked out by Call-ID.
#pragma once

#include <cstdint>
#include <string>

#include "corvane/platform/clock.h"
#include "tests/sip/udp_peer.h"

namespace corvane::testing {

// The first line of a message, and the value of its first `name` header
// (empty without one).
std::string StatusLine(const std::string& message);
std::string HeaderOf(const std::string& message, const std::string& name);
// The body after the headers.
std::string BodyOf(const std::string& message);

// An SDP offer of G.711 audio on 127.0.0.1:`port`, after `before` (other
// streams) and with `after` appended.
std::string AudioOffer(std::uint16_t port, const std::string& before = "", const std::string& after = "");

class RawSipCaller {
 public:
  explicit RawSipCaller(std::uint16_t linePort) : linePort_(linePort) {}

  UdpPeer& socket() { return sip_; }
  // A good INVITE of call `callId` with `sdp` as its body.
  std::string Invite(const std::string& callId, const std::string& sdp) const;
  void Send(const std::string& request) { sip_.SendTo(linePort_, request); }
  // Runs the loop until a response of `callId` other than 100 Trying has
  // come (empty after `timeout`).
  std::string Next(const std::string& callId, platform::Duration timeout);
  // For the INVITE of `invite`: its CANCEL, and the ACK of `final`.
  static std::string CancelOf(const std::string& invite);
  static std::string AckOf(const std::string& invite, const std::string& final);
  // The ACK of a 200 and the BYE that ends the call, in its dialog.
  static std::string DialogRequest(const std::string& method, const std::string& invite, const std::string& ok,
                                   int cseq);

 private:
  std::uint16_t linePort_;
  UdpPeer sip_;
  std::string stash_;  // responses of other calls, seen while waiting
};

}  // namespace corvane::testing

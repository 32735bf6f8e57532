// SRTP on a call's RTP socket: what the socket sends is encrypted and what
// it receives decrypted and checked on the way, below the stack's RTP
// code, with the keys the SDP exchange gave; the reports on its RTCP
// socket likewise, as SRTCP.
#pragma once

#include <memory>

#include "platform/sip/media_crypto.h"

struct udp_sock;
struct mbuf;

namespace corvane::platform::sip {

class SrtpLayer {
 public:
  // Puts the layer on `socket` and `rtcpSocket` (may be null): ours
  // encrypts with `sendKey`, theirs is read with `receiveKey`. nullptr
  // with an errno value.
  static std::unique_ptr<SrtpLayer> Attach(struct ::udp_sock* socket, struct ::udp_sock* rtcpSocket,
                                           CryptoSuite sendSuite,
                                           const MasterKeySalt& sendKey, CryptoSuite receiveSuite,
                                           const MasterKeySalt& receiveKey, int& err);
  virtual ~SrtpLayer();
  // Decrypts and checks a packet read past the stack (polled sockets), in
  // place: false for one that does not authenticate.
  virtual bool Unprotect(struct ::mbuf* packet) = 0;
  // RTP packets that did not authenticate, and were dropped.
  virtual unsigned long Rejected() const = 0;
};

// A new master key and salt from the system's random source: false when
// it gives none.
bool NewMasterKey(MasterKeySalt& key);

}  // namespace corvane::platform::sip

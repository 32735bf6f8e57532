// RTCP of a call's RTP session (RFC 3550): the stack sends sender and
// receiver reports from the socket above the RTP one every few seconds;
// this watches them both ways, keeps what the far end's reports say of our
// audio, and hears reports from the far end's address only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/sip/call_quality.h"

struct rtp_sock;
struct rtp_header;
struct rtcp_msg;
struct sa;

namespace corvane::platform::sip {

class RtcpWatch {
 public:
  // On `rtp`, a session opened with RTCP. nullptr with an errno value.
  static std::unique_ptr<RtcpWatch> Attach(struct ::rtp_sock* rtp, std::uint32_t sampleRate, int& err);
  virtual ~RtcpWatch();
  // Reports go to (and are heard from) `peer`, the far end's RTCP address;
  // called again when the far end moves.
  virtual void Start(const struct ::sa& peer) = 0;
  // No more reports, not even the goodbye the session sends as it goes.
  virtual void Stop() = 0;
  // One of the far end's RTCP messages, as the session read it.
  virtual void Received(const struct ::rtcp_msg* msg) = 0;
  // A packet of the far end's audio, taken: `polled` when it was read past
  // the stack (a polled socket), whose receive figures then count it here.
  virtual void Heard(const struct ::sa* src, const struct ::rtp_header* hdr, std::size_t payload, bool polled) = 0;
  // A packet of our audio with RTP timestamp `timestamp` and `payload`
  // octets, sent on the RTP socket past the stack's own send, so that our
  // sender reports count it.
  virtual void Sent(std::uint32_t timestamp, std::size_t payload) = 0;
  // The call's figures, `octetsSent` being ours to count.
  virtual RtcpReading Reading(std::uint64_t octetsSent) const = 0;
};

}  // namespace corvane::platform::sip

// RTCP of a call's RTP session (RFC 3550), kept by the call rather than by
// the stack: reception figures of the far end's stream and counts of ours,
// sender or receiver reports from the socket above the RTP one every few
// seconds and a goodbye at the end, what the far end's reports say of our
// audio and the round trip they give; reports are heard from the far end's
// address only.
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
  // On `rtp`, a session whose RTCP socket is open (the stack's own RTCP
  // session off). nullptr with an errno value.
  static std::unique_ptr<RtcpWatch> Attach(struct ::rtp_sock* rtp, std::uint32_t sampleRate, int& err);
  virtual ~RtcpWatch();
  // Reports go to (and are heard from) `peer`, the far end's RTCP address;
  // called again when the far end moves.
  virtual void Start(const struct ::sa& peer) = 0;
  // No more reports, not even the goodbye sent as the watch goes.
  virtual void Stop() = 0;
  // One of the far end's RTCP messages, as the session read it.
  virtual void Received(const struct ::rtcp_msg* msg) = 0;
  // A packet of the far end's audio (or events), taken.
  virtual void Heard(const struct ::rtp_header* hdr) = 0;
  // A packet of ours with RTP timestamp `timestamp` and `payload` octets,
  // sent on the RTP socket: our sender reports and the figures count it.
  virtual void Sent(std::uint32_t timestamp, std::size_t payload) = 0;
  // The call's figures.
  virtual RtcpReading Reading() const = 0;
};

}  // namespace corvane::platform::sip

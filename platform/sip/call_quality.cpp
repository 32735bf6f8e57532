/*
 * Converts one RtcpReading into a SipCallQuality, with times going from microseconds to
 * milliseconds and losses also given as fractions.
 */
#include "platform/sip/call_quality.h"

#include <algorithm>

namespace corvane::platform::sip {

SipCallQuality QualityOf(const RtcpReading& r) {
  SipCallQuality q;
  q.active = true;
  q.packetsSent = r.packetsSent;
  q.octetsSent = r.octetsSent;
  q.packetsReceived = r.packetsReceived;
  // Duplicates make the count negative; none of them is a loss.
  const std::uint64_t lost = static_cast<std::uint64_t>(std::max<std::int64_t>(r.lostReceived, 0));
  q.packetsLost = lost;
  // 95 received and 5 lost make 100 expected and a fraction of 0.05; before any packet, the zero
  // check avoids dividing by zero.
  const std::uint64_t expected = r.packetsReceived + lost;
  q.fractionLost = expected ? static_cast<double>(lost) / static_cast<double>(expected) : 0.0;
  q.jitterMs = r.jitterReceivedUs / 1000.0;
  q.peerReported = r.peerReported;
  // Without a peer report, the peer's loss and jitter keep SipCallQuality's initial values.
  if (r.peerReported) {
    q.peerPacketsLost = static_cast<std::uint64_t>(std::max<std::int64_t>(r.lostByPeer, 0));
    // Counted in 256ths: 64 becomes 0.25.
    q.peerFractionLost = r.fractionByPeer / 256.0;
    q.peerJitterMs = r.jitterByPeerUs / 1000.0;
  }
  q.roundTripMs = r.roundTripUs / 1000.0;
  q.reportsSent = r.reportsSent;
  q.reportsReceived = r.reportsReceived;
  return q;
}

}  // namespace corvane::platform::sip

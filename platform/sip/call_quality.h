// A call's RTCP figures in the host's terms: what the stack counts and what
// the far end's reports say, turned into packets, proportions and
// milliseconds.
#pragma once

#include <cstdint>

#include "corvane/platform/sip_line.h"

namespace corvane::platform::sip {

// The raw figures of one call, in the units the reports carry.
struct RtcpReading {
  std::uint64_t packetsSent = 0;
  std::uint64_t octetsSent = 0;
  std::uint64_t packetsReceived = 0;
  // Of the far end's stream, as we count it (RFC 3550: expected less
  // received, negative with duplicates).
  std::int64_t lostReceived = 0;
  std::uint32_t jitterReceivedUs = 0;
  // From the far end's last report on our stream: its cumulative count
  // and its 8-bit fraction of the last interval, and its jitter.
  bool peerReported = false;
  std::int64_t lostByPeer = 0;
  std::uint8_t fractionByPeer = 0;
  std::uint32_t jitterByPeerUs = 0;
  std::uint32_t roundTripUs = 0;  // 0: not measured yet
  std::uint64_t reportsSent = 0;
  std::uint64_t reportsReceived = 0;
};

SipCallQuality QualityOf(const RtcpReading& r);

}  // namespace corvane::platform::sip

// What we hear of the far end's RTP stream, as its receiver reports give
// it (RFC 3550 A.1, A.3, A.8): the extended highest sequence number, the
// packets expected and received, the loss of each report interval and the
// interarrival jitter. One source at a time: a packet under another SSRC
// starts the figures afresh. A few counters per packet, nothing else.
#pragma once

#include <cstdint>

namespace corvane::platform::sip {

class RtpReception {
 public:
  // A packet with sequence `seq` and RTP timestamp `timestamp` from
  // `ssrc`, arrived at `arrival`, read in the stream's own timestamp units
  // (any origin; only differences count).
  void Heard(std::uint32_t ssrc, std::uint16_t seq, std::uint32_t timestamp, std::uint32_t arrival);

  bool heard() const { return heard_; }
  std::uint32_t ssrc() const { return ssrc_; }
  // Packets taken, duplicates included.
  std::uint64_t received() const { return received_; }
  // Cycles above the highest sequence number seen.
  std::uint32_t extendedHighest() const { return cycles_ + maxSeq_; }
  // Expected less received: negative with duplicates.
  std::int64_t lost() const;
  // In timestamp units.
  std::uint32_t jitter() const { return jitter_ >> 4; }

  struct Interval {
    std::uint8_t fraction = 0;  // of the packets expected since the last one, in 256ths
    std::int32_t lost = 0;      // cumulative, held to the report's 24 bits
  };
  // The loss figures of a report block; each call ends an interval.
  Interval TakeInterval();

 private:
  void Restart(std::uint16_t seq);

  bool heard_ = false;
  std::uint32_t ssrc_ = 0;
  std::uint16_t maxSeq_ = 0;
  std::uint32_t cycles_ = 0;  // in units of 65536
  std::uint32_t baseSeq_ = 0;
  std::uint32_t badSeq_ = 0;
  std::uint64_t received_ = 0;
  std::uint64_t expectedPrior_ = 0;
  std::uint64_t receivedPrior_ = 0;
  bool haveTransit_ = false;
  std::uint32_t lastTimestamp_ = 0;
  std::uint32_t transit_ = 0;
  std::uint32_t jitter_ = 0;  // times 16
};

}  // namespace corvane::platform::sip

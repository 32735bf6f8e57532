#include "platform/sip/rtp_reception.h"

#include <algorithm>

namespace corvane::platform::sip {

namespace {

// How far a sequence number may jump ahead, or fall behind, and still be
// the same stream.
constexpr std::uint16_t kMaxDropout = 3000;
constexpr std::uint16_t kMaxMisorder = 100;
constexpr std::uint32_t kSeqMod = 1u << 16;
// No sequence number held as the one that may restart the stream.
constexpr std::uint32_t kNoBadSeq = kSeqMod + 1;

}  // namespace

void RtpReception::Restart(std::uint16_t seq) {
  baseSeq_ = seq;
  maxSeq_ = seq;
  badSeq_ = kNoBadSeq;
  cycles_ = 0;
  received_ = 0;
  expectedPrior_ = 0;
  receivedPrior_ = 0;
}

void RtpReception::Heard(std::uint32_t ssrc, std::uint16_t seq, std::uint32_t timestamp, std::uint32_t arrival) {
  if (!heard_ || ssrc != ssrc_) {
    heard_ = true;
    ssrc_ = ssrc;
    Restart(seq);
    haveTransit_ = false;
    jitter_ = 0;
  } else {
    const std::uint16_t delta = static_cast<std::uint16_t>(seq - maxSeq_);
    if (delta < kMaxDropout) {
      // In order, perhaps with a gap.
      if (seq < maxSeq_) cycles_ += kSeqMod;
      maxSeq_ = seq;
    } else if (delta <= kSeqMod - kMaxMisorder) {
      // A large jump: a stream that restarted if the next packet follows
      // this one, else a stray.
      if (seq != badSeq_) {
        badSeq_ = (seq + 1u) & (kSeqMod - 1);
        return;
      }
      Restart(seq);
    }
    // Else a duplicate or a packet out of order, counted as received.
  }
  ++received_;

  // Interarrival jitter, from the first packet of each timestamp only (a
  // frame's packets share one, as do an event's).
  if (haveTransit_ && timestamp == lastTimestamp_) return;
  // Modulo 2^32 throughout: both clocks wrap.
  const std::uint32_t transit = arrival - timestamp;
  if (haveTransit_) {
    const auto d = static_cast<std::int32_t>(transit - transit_);
    const std::uint32_t magnitude = d < 0 ? 0u - static_cast<std::uint32_t>(d) : static_cast<std::uint32_t>(d);
    jitter_ += magnitude - ((jitter_ + 8) >> 4);
  }
  haveTransit_ = true;
  transit_ = transit;
  lastTimestamp_ = timestamp;
}

std::int64_t RtpReception::lost() const {
  if (!heard_) return 0;
  const std::int64_t expected = static_cast<std::int64_t>(extendedHighest()) - baseSeq_ + 1;
  return expected - static_cast<std::int64_t>(received_);
}

RtpReception::Interval RtpReception::TakeInterval() {
  Interval r;
  if (!heard_) return r;
  const std::int64_t lost = this->lost();
  r.lost = static_cast<std::int32_t>(std::clamp<std::int64_t>(lost, -0x800000, 0x7FFFFF));
  const std::uint64_t expected = static_cast<std::uint64_t>(lost + static_cast<std::int64_t>(received_));
  const std::int64_t expectedInterval = static_cast<std::int64_t>(expected - expectedPrior_);
  const std::int64_t receivedInterval = static_cast<std::int64_t>(received_ - receivedPrior_);
  const std::int64_t lostInterval = expectedInterval - receivedInterval;
  expectedPrior_ = expected;
  receivedPrior_ = received_;
  if (expectedInterval > 0 && lostInterval > 0)
    r.fraction = static_cast<std::uint8_t>((lostInterval << 8) / expectedInterval);
  return r;
}

}  // namespace corvane::platform::sip

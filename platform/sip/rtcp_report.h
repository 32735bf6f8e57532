// The compound RTCP packets a call sends (RFC 3550 6.4, 6.5, 6.6): a sender
// or receiver report with at most one report block, our CNAME, and a
// goodbye as the call ends; and the report interval and round-trip
// arithmetic around them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace corvane::platform::sip {

struct RtcpSenderInfo {
  std::uint32_t ntpSeconds = 0;
  std::uint32_t ntpFraction = 0;
  std::uint32_t rtpTimestamp = 0;
  std::uint32_t packets = 0;
  std::uint32_t octets = 0;
};

struct RtcpReportBlock {
  std::uint32_t ssrc = 0;
  std::uint8_t fraction = 0;
  std::int32_t lost = 0;  // 24 bits, signed
  std::uint32_t highest = 0;
  std::uint32_t jitter = 0;
  std::uint32_t lsr = 0;
  std::uint32_t dlsr = 0;  // in 1/65536 s
};

struct RtcpCompound {
  std::uint32_t ssrc = 0;
  const RtcpSenderInfo* sender = nullptr;  // null: a receiver report
  const RtcpReportBlock* block = nullptr;  // null: none
  std::string_view cname;                  // at most 255 octets
  bool bye = false;
};

// The packet's size, written at the start of `out`; 0 when it does not fit.
std::size_t EncodeRtcp(const RtcpCompound& c, std::span<std::uint8_t> out);

// The middle 32 bits of a 64-bit NTP time.
constexpr std::uint32_t NtpCompact(std::uint32_t seconds, std::uint32_t fraction) {
  return seconds << 16 | fraction >> 16;
}

// Round trip from a report answering one of ours (RFC 3550 6.4.1): its
// arrival, our sender report's time it echoes and the delay it gives, all
// in 1/65536 s; in microseconds, 0 when the sum does not come out positive.
std::uint32_t RoundTripUs(std::uint32_t arrival, std::uint32_t lsr, std::uint32_t dlsr);

// Milliseconds to the next report: the 5 s minimum spread over 0.5 to 1.5
// times by `random`. The first waits the whole minimum, spread up to 1.2
// times, so that the far end's view of the call, which its last report
// from us sets, takes in a few seconds of it even when no other comes.
std::uint32_t ReportDelayMs(bool first, std::uint32_t random);

}  // namespace corvane::platform::sip

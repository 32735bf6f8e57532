/*
 * Packs a call's compound RTCP packet in network byte order and does the timing sums around it.
 * EncodeRtcp sends every field through one Writer, which goes on counting past the end of the
 * buffer without writing there, so a single check at the end decides whether all of it fitted.
 * Nothing is kept between calls.
 */
#include "platform/sip/rtcp_report.h"

namespace corvane::platform::sip {

namespace {

constexpr std::uint8_t kSenderReport = 200;
constexpr std::uint8_t kReceiverReport = 201;
constexpr std::uint8_t kSourceDescription = 202;
constexpr std::uint8_t kGoodbye = 203;
constexpr std::uint8_t kCname = 1;
constexpr std::uint32_t kMinimumIntervalMs = 5000;

// Writes big-endian fields into a span, remembering whether all fitted.
class Writer {
 public:
  explicit Writer(std::span<std::uint8_t> out) : out_(out) {}
  void U8(std::uint8_t v) {
    if (at_ < out_.size()) out_[at_] = v;
    ++at_;
  }
  void U16(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v >> 8));
    U8(static_cast<std::uint8_t>(v));
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v >> 16));
    U16(static_cast<std::uint16_t>(v));
  }
  // A packet's header: its length is filled in by End.
  std::size_t Begin(std::uint8_t count, std::uint8_t type) {
    const std::size_t start = at_;
    // 0x80 is RTP version 2 without padding; the count shares this byte and must stay below 32.
    U8(static_cast<std::uint8_t>(0x80 | count));
    U8(type);
    U16(0);
    return start;
  }
  void End(std::size_t start) {
    // RTCP gives the length in 32-bit words less one: a receiver report with one block is 32
    // bytes, so 7.
    const std::size_t words = (at_ - start) / 4 - 1;
    // Begin may have run past the buffer, so the length must not be patched in then.
    if (at_ > out_.size()) return;
    out_[start + 2] = static_cast<std::uint8_t>(words >> 8);
    out_[start + 3] = static_cast<std::uint8_t>(words);
  }
  std::size_t at() const { return at_; }
  bool fitted() const { return at_ <= out_.size(); }

 private:
  std::span<std::uint8_t> out_;
  std::size_t at_ = 0;
};

}  // namespace

std::size_t EncodeRtcp(const RtcpCompound& c, std::span<std::uint8_t> out) {
  // The item's length field is a single octet.
  if (c.cname.size() > 255) return 0;
  Writer w(out);
  const std::uint8_t blocks = c.block ? 1 : 0;
  std::size_t start = w.Begin(blocks, c.sender ? kSenderReport : kReceiverReport);
  w.U32(c.ssrc);
  if (c.sender) {
    w.U32(c.sender->ntpSeconds);
    w.U32(c.sender->ntpFraction);
    w.U32(c.sender->rtpTimestamp);
    w.U32(c.sender->packets);
    w.U32(c.sender->octets);
  }
  if (c.block) {
    const RtcpReportBlock& b = *c.block;
    w.U32(b.ssrc);
    // The mask keeps the low 24 bits in two's complement: -1 is sent as 0xFFFFFF.
    w.U32(static_cast<std::uint32_t>(b.fraction) << 24 | (static_cast<std::uint32_t>(b.lost) & 0xFFFFFF));
    w.U32(b.highest);
    w.U32(b.jitter);
    w.U32(b.lsr);
    w.U32(b.dlsr);
  }
  w.End(start);

  // One chunk: our SSRC, the CNAME item, then at least one null octet to
  // end the list, up to a word's boundary.
  start = w.Begin(1, kSourceDescription);
  w.U32(c.ssrc);
  w.U8(kCname);
  w.U8(static_cast<std::uint8_t>(c.cname.size()));
  for (char ch : c.cname) w.U8(static_cast<std::uint8_t>(ch));
  // A 6-octet CNAME already ends on a word boundary and still gets four nulls, as the list needs
  // its terminator.
  do w.U8(0);
  while (w.at() % 4 != 0);
  w.End(start);

  if (c.bye) {
    start = w.Begin(1, kGoodbye);
    w.U32(c.ssrc);
    w.End(start);
  }
  // On 0 the buffer may already hold part of the packet.
  return w.fitted() ? w.at() : 0;
}

std::uint32_t RoundTripUs(std::uint32_t arrival, std::uint32_t lsr, std::uint32_t dlsr) {
  // Modulo 2^32: the compact times wrap every 18 hours.
  const auto rtt = static_cast<std::int32_t>(arrival - lsr - dlsr);
  if (rtt <= 0) return 0;
  // Widened first, as the product passes 32 bits from 4295 units on; 32768 units give 500000.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(rtt) * 1000000u / 65536u);
}

std::uint32_t ReportDelayMs(bool first, std::uint32_t random) {
  // 5000 to 6000 ms; the + 1 makes the upper end reachable.
  if (first) return kMinimumIntervalMs + random % (kMinimumIntervalMs / 5 + 1);
  // 2500 to 7500 ms.
  return kMinimumIntervalMs / 2 + random % (kMinimumIntervalMs + 1);
}

}  // namespace corvane::platform::sip

// Reception figures of the far end's stream: sequence numbers through
// wrap, reordering, duplicates, loss and restarts, the interval's lost
// fraction, and the jitter of a known arrival pattern.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sip/rtp_reception.h"

namespace {

using corvane::platform::sip::RtpReception;

constexpr std::uint32_t kSsrc = 0x12345678;

// Packets 160 timestamp units apart, each arriving on time.
void HearInTurn(RtpReception& r, const std::vector<std::uint16_t>& seqs, std::uint32_t& ts) {
  for (std::uint16_t seq : seqs) {
    ts += 160;
    r.Heard(kSsrc, seq, ts, ts);
  }
}

struct SequenceCase {
  const char* name;
  std::vector<std::uint16_t> seqs;
  std::uint64_t received;
  std::int64_t lost;
  std::uint32_t highest;
  std::uint8_t fraction;
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class RtpReceptionSequences : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(RtpReceptionSequences, CountTheStreamAsItsReportsMust) {
  const SequenceCase& c = GetParam();
  RtpReception r;
  std::uint32_t ts = 1000;
  HearInTurn(r, c.seqs, ts);
  EXPECT_EQ(r.received(), c.received);
  EXPECT_EQ(r.lost(), c.lost);
  EXPECT_EQ(r.extendedHighest(), c.highest);
  const RtpReception::Interval i = r.TakeInterval();
  EXPECT_EQ(i.fraction, c.fraction);
  EXPECT_EQ(i.lost, c.lost);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtpReceptionSequences,
    ::testing::Values(SequenceCase{"InOrder", {7, 8, 9, 10}, 4, 0, 10, 0},
                      SequenceCase{"ThroughTheWrap", {65534, 65535, 0, 1}, 4, 0, 65536 + 1, 0},
                      SequenceCase{"Reordered", {1, 2, 4, 3, 5}, 5, 0, 5, 0},
                      SequenceCase{"ReorderedAcrossTheWrap", {65534, 0, 65535, 1}, 4, 0, 65536 + 1, 0},
                      SequenceCase{"Duplicates", {1, 2, 2, 3, 3}, 5, -2, 3, 0},
                      // 2 of the 6 expected: 2 * 256 / 6.
                      SequenceCase{"Lost", {1, 2, 5, 6}, 4, 2, 6, 85},
                      // A lone far jump is a stray, not counted.
                      SequenceCase{"StrayJump", {1, 2, 3, 20000, 4}, 4, 0, 4, 0},
                      // Two in sequence after the jump: the stream restarted with the second.
                      SequenceCase{"Restarted", {1, 2, 3, 20000, 20001, 20002}, 2, 0, 20002, 0},
                      // Late, from before the first: received, though not expected.
                      SequenceCase{"LateFromBeforeTheFirst", {300, 301, 250, 302}, 4, -1, 302, 0},
                      // Beyond the reorder limit behind: a stray as well.
                      SequenceCase{"FarBehind", {300, 301, 100, 302}, 3, 0, 302, 0}),
    [](const auto& info) { return info.param.name; });

TEST(RtpReception, EachIntervalHasItsOwnFractionAndTheLossAccumulates) {
  RtpReception r;
  std::uint32_t ts = 0;
  HearInTurn(r, {1, 2, 3, 4, 9, 10}, ts);  // 4 of 10 lost
  RtpReception::Interval i = r.TakeInterval();
  EXPECT_EQ(i.fraction, 4 * 256 / 10);
  EXPECT_EQ(i.lost, 4);
  HearInTurn(r, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, ts);
  i = r.TakeInterval();
  EXPECT_EQ(i.fraction, 0) << "none lost in this one";
  EXPECT_EQ(i.lost, 4);
  // Duplicates in an interval do not make a negative fraction.
  r.Heard(kSsrc, 20, ts, ts);
  r.Heard(kSsrc, 20, ts, ts);
  i = r.TakeInterval();
  EXPECT_EQ(i.fraction, 0);
  EXPECT_EQ(i.lost, 2);
  // Nothing since: an empty interval.
  EXPECT_EQ(r.TakeInterval().fraction, 0);
}

TEST(RtpReception, TheCumulativeLossIsHeldToTwentyFourBits) {
  RtpReception r;
  // Jumps of less than the dropout limit, 2999 apart, each losing 2998.
  std::uint16_t seq = 0;
  std::uint32_t n = 0;
  for (; n < 3000; ++n, seq = static_cast<std::uint16_t>(seq + 2999)) r.Heard(kSsrc, seq, n * 160, n * 160);
  EXPECT_GT(r.lost(), 0x7FFFFF);
  EXPECT_EQ(r.TakeInterval().lost, 0x7FFFFF);
}

// Packets 160 units apart arriving alternately on time and 32 late: each
// transit differs from the last by 32, which the jitter settles on.
TEST(RtpReception, JitterSettlesOnTheArrivalsSpread) {
  for (std::uint32_t start : {0u, 0xFFFFF000u}) {  // and through the timestamps' wrap
    RtpReception r;
    for (std::uint32_t n = 0; n < 300; ++n) {
      const std::uint32_t ts = start + n * 160;
      r.Heard(kSsrc, static_cast<std::uint16_t>(n), ts, ts + 5000 + (n % 2 ? 32 : 0));
    }
    EXPECT_NEAR(r.jitter(), 32.0, 1.0) << start;
  }
  // A steady stream has none, and the packets of one timestamp (an
  // event's) add none however they arrive.
  RtpReception r;
  for (std::uint16_t n = 0; n < 100; ++n) {
    const std::uint32_t ts = 160u * (n / 4);
    r.Heard(kSsrc, n, ts, 777 + ts + (n % 4) * 50u);
  }
  EXPECT_EQ(r.jitter(), 0u);
}

TEST(RtpReception, ANewSourceStartsAfresh) {
  RtpReception r;
  EXPECT_FALSE(r.heard());
  EXPECT_EQ(r.lost(), 0);
  std::uint32_t ts = 0;
  for (std::uint16_t seq : {1, 2, 5, 6}) {
    ts += 160;
    r.Heard(kSsrc, seq, ts, ts + (seq % 2) * 400u);
  }
  ASSERT_GT(r.jitter(), 0u);
  ASSERT_EQ(r.lost(), 2);
  r.Heard(0xCAFEF00D, 40000, 99, 5000);
  EXPECT_TRUE(r.heard());
  EXPECT_EQ(r.ssrc(), 0xCAFEF00Du);
  EXPECT_EQ(r.received(), 1u);
  EXPECT_EQ(r.lost(), 0);
  EXPECT_EQ(r.extendedHighest(), 40000u);
  EXPECT_EQ(r.jitter(), 0u);
  r.Heard(0xCAFEF00D, 40001, 259, 5160);
  EXPECT_EQ(r.jitter(), 0u) << "the first packet's transit is where the new source's jitter starts";
  EXPECT_EQ(r.TakeInterval().fraction, 0);
}

}  // namespace

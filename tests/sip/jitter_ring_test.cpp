// A call's received packets between socket and player: order, late and
// repeated packets, a full ring, a new stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/sip/jitter_ring.h"

namespace {

using corvane::platform::sip::JitterRing;

// Each packet's payload is its sequence number's low byte, twice.
bool Put(JitterRing& r, std::uint16_t seq, std::uint32_t ssrc = 7) {
  // The cast keeps the low 8 bits: 65535 gives 0xFF and 0 gives 0, which is what the wrap test
  // expects to drain. Numbers 256 apart would look the same in a drained list.
  const std::uint8_t b = static_cast<std::uint8_t>(seq);
  const std::uint8_t payload[2] = {b, b};
  return r.Put(seq, ssrc, payload, sizeof payload);
}

// Everything it plays now, as sequence low bytes.
std::vector<int> Drain(JitterRing& r) {
  std::vector<int> out;
  // Get returns an empty span once a single packet is left, so this loop ends with the newest
  // packet still in the ring; an expected list is therefore one short of what was put.
  for (auto p = r.Get(); !p.empty(); p = r.Get()) {
    EXPECT_EQ(p.size(), 2u);
    out.push_back(p[0]);
  }
  return out;
}

TEST(JitterRing, PlaysInSequenceOrderKeepingOneInHand) {
  JitterRing r;
  ASSERT_TRUE(Put(r, 10));
  EXPECT_TRUE(r.Get().empty()) << "one packet is kept in hand";
  ASSERT_TRUE(Put(r, 12));
  ASSERT_TRUE(Put(r, 11));  // came late, still in time
  // The ring holds 10, 11 and 12 here: the first two play in order and 12 stays in hand.
  EXPECT_EQ(Drain(r), (std::vector<int>{10, 11}));
  EXPECT_EQ(r.size(), 1u);
  EXPECT_FALSE(Put(r, 11)) << "already played";
  EXPECT_FALSE(Put(r, 9)) << "older than what was played";
  EXPECT_FALSE(Put(r, 12)) << "a duplicate of one held";
  ASSERT_TRUE(Put(r, 14));  // 13 is lost: nothing waits for it
  // With 12 and 14 held, 12 plays and 14 becomes the one in hand. The gap does not count as a
  // packet.
  EXPECT_EQ(Drain(r), (std::vector<int>{12}));
  ASSERT_TRUE(Put(r, 15));
  EXPECT_EQ(Drain(r), (std::vector<int>{14}));
}

// 65535, 0, 1 and 2 follow one another modulo 65536, so plain numeric order would play them
// wrongly. 2 remains in hand.
TEST(JitterRing, SequenceNumbersWrap) {
  JitterRing r;
  ASSERT_TRUE(Put(r, 65535));
  ASSERT_TRUE(Put(r, 1));
  ASSERT_TRUE(Put(r, 0));
  ASSERT_TRUE(Put(r, 2));
  EXPECT_EQ(Drain(r), (std::vector<int>{0xFF, 0, 1}));
  EXPECT_FALSE(Put(r, 65534)) << "before the wrap, so long gone";
}

TEST(JitterRing, AFullRingDropsItsOldestAndANewStreamStartsAfresh) {
  JitterRing r;
  for (std::uint16_t s = 100; s < 100 + JitterRing::kSlots; ++s) ASSERT_TRUE(Put(r, s));
  // The first overflow: the ring is full and 99 would be the oldest, so the newcomer itself is
  // dropped. The next put is the second overflow, where 100 is evicted instead.
  EXPECT_FALSE(Put(r, 99)) << "older than all it holds, with no room";
  ASSERT_TRUE(Put(r, 100 + JitterRing::kSlots));
  EXPECT_EQ(r.overflows(), 2u);
  EXPECT_EQ(r.size(), JitterRing::kSlots);
  const std::vector<int> played = Drain(r);
  ASSERT_EQ(played.size(), JitterRing::kSlots - 1);
  EXPECT_EQ(played.front(), 101) << "100 made room";

  // The last packet in hand belongs to SSRC 7. Without a reset on the new SSRC, 5 would be refused
  // as older than what was played.
  ASSERT_TRUE(Put(r, 5, 8)) << "another stream: its numbers are its own";
  EXPECT_EQ(r.size(), 1u) << "the old stream's packet went with it";
  ASSERT_TRUE(Put(r, 6, 8));
  EXPECT_EQ(Drain(r), (std::vector<int>{5}));
}

TEST(JitterRing, RefusesEmptyAndOversizedPayloads) {
  JitterRing r;
  // One byte over the limit, and shared by all three puts: only the length passed decides. The
  // same sequence number is accepted last, so the refused puts left nothing behind.
  std::vector<std::uint8_t> big(JitterRing::kMaxPayload + 1, 1);
  EXPECT_FALSE(r.Put(1, 7, big.data(), 0));
  EXPECT_FALSE(r.Put(1, 7, big.data(), big.size()));
  EXPECT_TRUE(r.Put(1, 7, big.data(), JitterRing::kMaxPayload));
  EXPECT_EQ(r.size(), 1u);
}

}  // namespace

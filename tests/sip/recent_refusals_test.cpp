// The memory of refused INVITEs: keyed by the request, kept 32 s, bounded.
#include <gtest/gtest.h>

#include <string>

#include "platform/sip/recent_refusals.h"

namespace {

using corvane::platform::sip::RecentRefusals;
using namespace std::chrono_literals;

TEST(RecentRefusals, KeepsARefusalForThirtyTwoSecondsAndOnlyForThatRequest) {
  RecentRefusals r;
  // Times are passed in rather than read from the clock, so the test moves through 33 seconds
  // without sleeping.
  const auto t0 = RecentRefusals::Clock::time_point{} + 1000s;
  const RecentRefusals::Key key = RecentRefusals::KeyOf("call-1@host", 1, "z9hG4bK-a");
  r.Add(key, t0);
  EXPECT_TRUE(r.Has(key, t0 + 31s));
  EXPECT_FALSE(r.Has(RecentRefusals::KeyOf("call-1@host", 2, "z9hG4bK-a"), t0 + 1s)) << "another CSeq";
  EXPECT_FALSE(r.Has(RecentRefusals::KeyOf("call-1@host", 1, "z9hG4bK-b"), t0 + 1s)) << "another branch";
  EXPECT_FALSE(r.Has(RecentRefusals::KeyOf("call-2@host", 1, "z9hG4bK-a"), t0 + 1s)) << "another call";
  EXPECT_FALSE(r.Has(key, t0 + 33s));
  // The expired entry must be gone by now, not merely reported as absent.
  EXPECT_EQ(r.size(), 0u);
}

TEST(RecentRefusals, AFloodForgetsTheOldestFirst) {
  RecentRefusals r;
  const auto t0 = RecentRefusals::Clock::time_point{} + 1000s;
  // The <= adds one key more than the table keeps, flood-0 to flood-kMost, so exactly one has to
  // go. All carry the same time, so the order of adding decides which is oldest.
  for (std::size_t i = 0; i <= RecentRefusals::kMost; ++i)
    r.Add(RecentRefusals::KeyOf("flood-" + std::to_string(i), 1, "z9hG4bK"), t0);
  EXPECT_EQ(r.size(), RecentRefusals::kMost);
  EXPECT_FALSE(r.Has(RecentRefusals::KeyOf("flood-0", 1, "z9hG4bK"), t0));
  EXPECT_TRUE(r.Has(RecentRefusals::KeyOf("flood-1", 1, "z9hG4bK"), t0));
  EXPECT_TRUE(r.Has(RecentRefusals::KeyOf("flood-" + std::to_string(RecentRefusals::kMost), 1, "z9hG4bK"), t0));
}

}  // namespace

namespace {

// The fixed table under churn: every key kept is found, every key dropped
// is not, across many rounds of eviction (which moves keys within the
// table).
TEST(RecentRefusals, TheTableFindsExactlyTheKeptKeysUnderChurn) {
  RecentRefusals r;
  const auto t0 = RecentRefusals::Clock::time_point{} + 1000s;
  const auto key = [](std::size_t i) { return RecentRefusals::KeyOf("churn-" + std::to_string(i), 1, "b"); };
  // Three times the limit replaces the full contents twice over, and the extra 17 keeps the last
  // add from falling on a multiple of the limit.
  constexpr std::size_t kAdded = 3 * RecentRefusals::kMost + 17;
  for (std::size_t i = 0; i < kAdded; ++i) r.Add(key(i), t0);
  ASSERT_EQ(r.size(), RecentRefusals::kMost);
  std::size_t wrong = 0;
  // The last kMost keys should be found and those before them not. A mismatch in either direction
  // adds one, so a broken table gives a single count instead of a failure for each key.
  for (std::size_t i = 0; i < kAdded; ++i) wrong += r.Has(key(i), t0) != (i >= kAdded - RecentRefusals::kMost);
  EXPECT_EQ(wrong, 0u);
}

}  // namespace

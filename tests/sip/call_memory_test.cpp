// The memory calls' hot objects live in: blocks apart and aligned, given
// back and taken again, whole objects given back through their base.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "platform/sip/call_memory.h"

namespace {

using corvane::platform::sip::GiveCallMemory;
using corvane::platform::sip::InCallMemory;
using corvane::platform::sip::kLargestCallObject;
using corvane::platform::sip::TakeCallMemory;

TEST(CallMemory, BlocksAreLineAlignedApartAndWhole) {
  // Enough of them to need more than one 2 MB block.
  constexpr std::size_t kSize = 3000;
  std::vector<std::uint8_t*> blocks;
  for (int i = 0; i < 1500; ++i) {
    auto* p = static_cast<std::uint8_t*>(TakeCallMemory(kSize));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
    std::memset(p, i & 0xff, kSize);
    blocks.push_back(p);
  }
  std::set<std::uint8_t*> sorted(blocks.begin(), blocks.end());
  ASSERT_EQ(sorted.size(), blocks.size());
  for (auto it = sorted.begin(); std::next(it) != sorted.end(); ++it) EXPECT_GE(*std::next(it) - *it, kSize);
  // Each still holds what was written into it.
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::uint8_t want = static_cast<std::uint8_t>(i & 0xff);
    EXPECT_EQ(blocks[i][0], want);
    EXPECT_EQ(blocks[i][kSize - 1], want);
  }
  for (std::uint8_t* p : blocks) GiveCallMemory(p, kSize);
}

TEST(CallMemory, AGivenBackBlockServesTheNextOfItsSizeOnly) {
  void* a = TakeCallMemory(200);
  void* b = TakeCallMemory(1000);
  GiveCallMemory(a, 200);
  void* other = TakeCallMemory(1000);  // another size: not a's block
  EXPECT_NE(other, a);
  void* again = TakeCallMemory(250);  // the same number of cache lines (four)
  EXPECT_EQ(again, a);
  GiveCallMemory(again, 250);
  GiveCallMemory(other, 1000);
  GiveCallMemory(b, 1000);
  GiveCallMemory(nullptr, 10);  // ignored
}

TEST(CallMemory, LargerObjectsComeFromTheHeapAndGoBackToIt) {
  void* p = TakeCallMemory(kLargestCallObject + 1);
  std::memset(p, 1, kLargestCallObject + 1);
  GiveCallMemory(p, kLargestCallObject + 1);  // the sanitizer run checks the pairing
}

struct Base {
  virtual ~Base() = default;
  std::uint64_t a = 1;
};
struct Derived final : Base, InCallMemory {
  std::array<std::uint64_t, 100> more{};
};

TEST(CallMemory, AnObjectDeletedThroughItsBaseGivesBackItsWholeBlock) {
  std::unique_ptr<Base> d = std::make_unique<Derived>();
  void* where = d.get();
  d.reset();
  // Only a block of Derived's size is taken again at once.
  void* next = TakeCallMemory(sizeof(Derived));
  EXPECT_EQ(next, where);
  GiveCallMemory(next, sizeof(Derived));
}

}  // namespace

/*
 * Runs the property map and a std::map through the same random operations and checks that they
 * agree, both in what each erase reports and in regular comparisons of the full contents.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "platform/internal/prop_map.h"

namespace corvane::platform::internal {
namespace {

// Random sets, overwrites and erases against std::map as the reference:
// growth and the backward-shift deletion must never lose or invent an entry.
TEST(PropMap, AgreesWithAReferenceMapUnderChurn) {
  // A fixed seed repeats the same sequence in each run, so a failure can be reproduced.
  std::mt19937 rng(1234);
  PropMap map;
  std::map<std::string, std::intptr_t> ref;
  for (int step = 0; step < 20000; ++step) {
    // There are at most 700 * 5 = 3500 names for 20000 steps, so names recur and existing entries
    // get overwritten and erased.
    std::string name = std::to_string(rng() % 700) + "#957#" + std::to_string(rng() % 5);
    switch (rng() % 3) {
      case 0:
      case 1: {
        std::intptr_t v = static_cast<std::intptr_t>(rng());
        map.Set(name, v);
        ref[name] = v;
        break;
      }
      default:
        EXPECT_EQ(map.Erase(name), ref.erase(name) == 1);
    }
    if (step % 997 == 0) {
      ASSERT_EQ(map.Size(), ref.size());
      for (const auto& [k, v] : ref) {
        const std::intptr_t* found = map.Find(k);
        ASSERT_NE(found, nullptr) << k;
        EXPECT_EQ(*found, v);
      }
      std::size_t seen = 0;
      map.ForEach([&](const std::string& k, std::intptr_t v) {
        ++seen;
        EXPECT_EQ(ref.at(k), v);
      });
      // Looking up each reference key finds lost entries; this count and ref.at above find extra
      // or repeated ones.
      EXPECT_EQ(seen, ref.size());
    }
  }
  EXPECT_EQ(map.Find("absent"), nullptr);
  EXPECT_FALSE(map.Erase("absent"));
}

}  // namespace
}  // namespace corvane::platform::internal

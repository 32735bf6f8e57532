/*
 * Tests four low-level services: the handle table, memory blocks reached through handles, closing
 * of descriptors, and the fault injector. The common thread is how failure shows itself, through a
 * null pointer, a zero or returned handle, or the last-error value. The memory tests also compare
 * the number of live blocks before and after to catch leaks.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>

#include "corvane/platform/memory.h"
#include "corvane/testing/faults.h"
#include "platform/internal/handle_table.h"
#include "support/platform_fixture.h"

namespace corvane::platform {
namespace {

TEST(HandleTable, UnknownAndStaleHandlesAreDetected) {
  HandleTable<int> table;
  auto a = table.Add(std::make_shared<int>(1));
  EXPECT_NE(a, 0u);
  EXPECT_EQ(*table.Get(a), 1);
  EXPECT_EQ(table.Get(0), nullptr);
  EXPECT_EQ(table.Get(a + 1), nullptr);
  EXPECT_EQ(table.Get(0xFFFFFFFFu), nullptr);
  ASSERT_NE(table.Remove(a), nullptr);
  EXPECT_EQ(table.Remove(a), nullptr);
  auto b = table.Add(std::make_shared<int>(2));  // reuses the slot
  // The slot is the same but the handle is not. The old handle a therefore finds nothing, instead
  // of reaching the new value 2.
  EXPECT_NE(a, b);
  EXPECT_EQ(table.Get(a), nullptr);
  EXPECT_EQ(*table.Get(b), 2);
  EXPECT_GT(static_cast<std::int32_t>(b), 0);  // positive as a signed value
}

class MemoryTest : public testing::PlatformTest {};

TEST_F(MemoryTest, BlocksAreZeroFilledLockedAndReleased) {
  std::size_t before = MemLiveBlocks();
  MemHandle h = MemAlloc(64);
  ASSERT_NE(h, 0u);
  auto* p = static_cast<unsigned char*>(MemLock(h));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
  const char msg[] = "hello";
  MemCopy(p, msg, sizeof msg);
  EXPECT_STREQ(reinterpret_cast<char*>(p), "hello");
  EXPECT_FALSE(MemUnlock(h));
  // MemFree answers 0 on success and gives the handle back when it refuses, which is why the
  // second call returns h.
  EXPECT_EQ(MemFree(h), 0u);
  EXPECT_EQ(MemFree(h), h);  // released twice: refused
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(MemLock(h), nullptr);
  EXPECT_EQ(MemLiveBlocks(), before);
}

TEST_F(MemoryTest, InjectedAllocationFailureSetsLastError) {
  for (auto* alloc : {&MemAlloc, &MemAllocForOverwrite}) {
    // Both allocators answer to the fault name "MemAlloc". The fault is used up by the first call,
    // so the second allocation has to succeed.
    faults::FailOnce("MemAlloc", 0, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(alloc(8), 0u);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    MemHandle h = alloc(8);
    EXPECT_NE(h, 0u);
    MemFree(h);
  }
}

TEST_F(MemoryTest, EmptyBlocksOfBothKindsHaveDistinctAddresses) {
  const std::size_t before = MemLiveBlocks();
  // A request for zero bytes must still yield a real block, with a nonzero handle and an address
  // of its own.
  MemHandle a = MemAlloc(0), b = MemAllocForOverwrite(0);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  void* pa = MemLock(a);
  void* pb = MemLock(b);
  ASSERT_NE(pa, nullptr);
  ASSERT_NE(pb, nullptr);
  EXPECT_NE(pa, pb);
  EXPECT_EQ(MemFree(a), 0u);
  EXPECT_EQ(MemFree(b), 0u);
  EXPECT_EQ(MemLiveBlocks(), before);
}

TEST_F(MemoryTest, CloseOsHandleIsOneForAClosedDescriptorAndZeroOtherwise) {
  int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  // Success is 1 here, whereas the system's close reports success as 0.
  EXPECT_EQ(CloseOsHandle(fd), 1);
  EXPECT_EQ(CloseOsHandle(fd), 0);
  EXPECT_EQ(CloseOsHandle(-1), 0);
}

class FaultsTest : public testing::PlatformTest {};

TEST_F(FaultsTest, ArmSkipTimesAndAlways) {
  // The arguments are the name, the result 77, two failures, one call skipped and last error 5.
  // Four checks therefore pass, fail, fail and pass.
  faults::Arm("Svc", 77, 2, 1, 5);
  EXPECT_FALSE(faults::Check("Svc"));  // skipped
  auto f = faults::Check("Svc");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->result, 77);
  EXPECT_EQ(GetLastError(), 5u);
  EXPECT_TRUE(faults::Check("Svc"));
  EXPECT_FALSE(faults::Check("Svc"));  // two failures, then back to normal
  // Calls that pass are counted as well as those that fail.
  EXPECT_EQ(faults::CallCount("Svc"), 4);

  faults::FailAlways("Other", -1);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(faults::Check("Other"));
  faults::Disarm("Other");
  EXPECT_FALSE(faults::Check("Other"));
  EXPECT_EQ(faults::CallCount("Unused"), 0);
}

}  // namespace
}  // namespace corvane::platform

/*
 * Hands out memory blocks by handle and keeps a last-error value for each thread. AddBlock stores
 * a block in the handle table, MemLock looks it up and returns its address, MemUnlock lowers its
 * lock count and MemFree takes it out of the table. A handle that is not found sets
 * ERROR_INVALID_HANDLE.
 */
#include "corvane/platform/memory.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <memory>

#include "platform/internal/fault_check.h"
#include "platform/internal/handle_table.h"

namespace corvane::platform {

namespace {

struct Block {
  // Never null: a zero-length block still gets a distinct address.
  std::unique_ptr<unsigned char[]> bytes;
  int locks = 0;
};

HandleTable<Block> g_blocks;
thread_local std::uint32_t t_lastError = 0;

MemHandle AddBlock(std::size_t bytes, bool zeroed) {
  // Both kinds answer to the same fault: to a caller they are one call.
  if (faults::Check("MemAlloc")) return 0;
  try {
    auto block = std::make_shared<Block>();
    const std::size_t size = bytes > 0 ? bytes : 1;
    block->bytes = zeroed ? std::make_unique<unsigned char[]>(size) : std::make_unique_for_overwrite<unsigned char[]>(size);
    MemHandle h = g_blocks.Add(std::move(block));
    if (h == 0) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return h;
  } catch (const std::bad_alloc&) {
    // Callers get 0 and a last-error value for exhausted memory, not an exception.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

}  // namespace

MemHandle MemAlloc(std::size_t bytes) { return AddBlock(bytes, true); }

MemHandle MemAllocForOverwrite(std::size_t bytes) { return AddBlock(bytes, false); }

void* MemLock(MemHandle h) {
  if (faults::Check("MemLock")) return nullptr;
  auto block = g_blocks.Get(h);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ++block->locks;
  return block->bytes.get();
}

bool MemUnlock(MemHandle h) {
  auto block = g_blocks.Get(h);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (block->locks > 0) --block->locks;
  // True while locks remain: after two MemLock calls the first unlock returns true, the second
  // false. One more also returns false, with no error set.
  return block->locks > 0;
}

MemHandle MemFree(MemHandle h) {
  // Failure returns the handle and success returns 0, the reverse of MemAlloc.
  if (faults::Check("MemFree")) return h;
  if (!g_blocks.Remove(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return h;
  }
  return 0;
}

std::size_t MemLiveBlocks() { return g_blocks.Size(); }

void MemCopy(void* dst, const void* src, std::size_t bytes) {
  // memmove allows overlapping ranges; the test keeps null pointers with a zero count away from
  // it.
  if (bytes) std::memmove(dst, src, bytes);
}

std::uint32_t GetLastError() { return t_lastError; }
void SetLastError(std::uint32_t value) { t_lastError = value; }

std::string SystemErrorText(std::uint32_t lastError) {
  // 0 means no error and gives empty text; other values are looked up as errno numbers.
  if (lastError == 0) return {};
  char buffer[256];
  // The GNU form: the text, which may or may not be in the buffer.
  return strerror_r(static_cast<int>(lastError), buffer, sizeof buffer);
}

std::int32_t CloseOsHandle(std::int32_t handle) {
  if (faults::Check("CloseOsHandle")) return 0;
  if (handle < 0 || ::close(handle) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return 1;
}

}  // namespace corvane::platform

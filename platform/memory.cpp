#include "corvane/platform/memory.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "platform/internal/fault_check.h"
#include "platform/internal/handle_table.h"

namespace corvane::platform {

namespace {

struct Block {
  std::vector<unsigned char> bytes;
  int locks = 0;
};

HandleTable<Block> g_blocks;
thread_local std::uint32_t t_lastError = 0;

}  // namespace

MemHandle MemAlloc(std::size_t bytes) {
  if (faults::Check("MemAlloc")) return 0;
  try {
    auto block = std::make_shared<Block>();
    block->bytes.assign(bytes, 0);
    MemHandle h = g_blocks.Add(std::move(block));
    if (h == 0) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return h;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

void* MemLock(MemHandle h) {
  if (faults::Check("MemLock")) return nullptr;
  auto block = g_blocks.Get(h);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ++block->locks;
  // A zero-length block still gets a distinct, non-null address.
  if (block->bytes.empty()) block->bytes.reserve(1);
  return block->bytes.data();
}

bool MemUnlock(MemHandle h) {
  auto block = g_blocks.Get(h);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (block->locks > 0) --block->locks;
  return block->locks > 0;
}

MemHandle MemFree(MemHandle h) {
  if (faults::Check("MemFree")) return h;
  if (!g_blocks.Remove(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return h;
  }
  return 0;
}

std::size_t MemLiveBlocks() { return g_blocks.Size(); }

void MemCopy(void* dst, const void* src, std::size_t bytes) {
  if (bytes) std::memmove(dst, src, bytes);
}

std::uint32_t GetLastError() { return t_lastError; }
void SetLastError(std::uint32_t value) { t_lastError = value; }

std::int32_t CloseOsHandle(std::int32_t handle) {
  if (faults::Check("CloseOsHandle")) return 0;
  if (handle < 0 || ::close(handle) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return 1;
}

}  // namespace corvane::platform

// Memory blocks, memory copy, the last-error value and closing an operating
// system handle.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::platform {

using MemHandle = std::uint32_t;

// Allocates a zero-filled block; 0 on failure (last error set).
MemHandle MemAlloc(std::size_t bytes);
// Allocates a block whose bytes are left as they come, for a caller that
// writes every byte before it reads one (a buffer a device fills): no page
// of it is touched until then. Fails like MemAlloc and counts as one.
MemHandle MemAllocForOverwrite(std::size_t bytes);
// Address of the block's bytes; nullptr for an unknown handle. Locks nest.
void* MemLock(MemHandle h);
// Returns whether the block is still locked after this unlock.
bool MemUnlock(MemHandle h);
// Releases the block: 0 on success, the handle itself on failure.
MemHandle MemFree(MemHandle h);
// Number of blocks not yet released (for leak checks in tests).
std::size_t MemLiveBlocks();

void MemCopy(void* dst, const void* src, std::size_t bytes);

// Last-error value of the calling thread. Its values are the system's
// error numbers (errno), 0 for none.
std::uint32_t GetLastError();
void SetLastError(std::uint32_t value);
// The system's own text for a last-error value (strerror's), empty for 0.
std::string SystemErrorText(std::uint32_t lastError);

// Closes a file descriptor: 1 when it was closed, 0 when it was not.
std::int32_t CloseOsHandle(std::int32_t handle);

// Error values of the last-error slot used by the platform layer: the
// system's error numbers.
inline constexpr std::uint32_t ERROR_SUCCESS = 0;
inline constexpr std::uint32_t ERROR_INVALID_HANDLE = EBADF;
inline constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = ENOMEM;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = EINVAL;

}  // namespace corvane::platform

// Memory for the objects a call's every packet touches: its media session,
// audio, digits, reports and codec. The line's tick visits each of a
// thousand calls once every 20 ms, and the kernel's work between visits
// pushes them all out of the caches; spread over the heap's small pages,
// each call then costs the tick a TLB miss or more besides the cache miss.
// Here they are kept together in 2 MB blocks that the kernel is asked to
// back with large pages (where it does not, this is ordinary memory).
// Blocks given back are kept for the next call of the same size; memory is
// never returned to the system. Safe from any thread.
#pragma once

#include <cstddef>

namespace corvane::platform::sip {

// `size` bytes, aligned to a cache line; throws std::bad_alloc when no
// memory is left. Sizes above kLargestCallObject come from the heap.
void* TakeCallMemory(std::size_t size);
// Gives back what TakeCallMemory(size) returned (nullptr is ignored).
void GiveCallMemory(void* block, std::size_t size) noexcept;
inline constexpr std::size_t kLargestCallObject = 64 * 1024;

// A base that makes a class's objects come from call memory. Deleting one
// through a base with a virtual destructor gives back the whole object.
struct InCallMemory {
  static void* operator new(std::size_t size) { return TakeCallMemory(size); }
  static void operator delete(void* block, std::size_t size) noexcept { GiveCallMemory(block, size); }
};

}  // namespace corvane::platform::sip

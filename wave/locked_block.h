// Releasing a memory block the control keeps locked, with its address.
#pragma once

#include "corvane/platform/memory.h"

namespace corvane {

// Unlocks and frees the block (when there is one) and clears both.
template <typename T>
void ReleaseLockedBlock(platform::MemHandle& handle, T*& address) {
  if (address != nullptr) {
    platform::MemUnlock(handle);
    address = nullptr;
  }
  if (handle != 0) {
    platform::MemFree(handle);
    handle = 0;
  }
}

}  // namespace corvane

// Where a device's notifications go: nowhere, a window or a thread.
#pragma once

#include <cstdint>

#include "corvane/platform/mmsystem.h"
#include "corvane/types.h"

namespace corvane::platform::wavedev {

class NotifyTarget {
 public:
  // From the callback value and open flags; MMSYSERR_INVALFLAG for a kind
  // of callback the devices do not offer, MMSYSERR_INVALPARAM for a window
  // that does not exist.
  static MMRESULT From(std::uintptr_t callback, std::uint32_t openFlags, NotifyTarget& out);

  void Post(MessageId message, WParam wParam, LParam lParam) const;

 private:
  std::uint32_t kind_ = 0;
  std::uintptr_t target_ = 0;
};

}  // namespace corvane::platform::wavedev

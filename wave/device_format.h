// The format record handed to a wave device, built from a format's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "corvane/cwave_types.h"
#include "corvane/platform/mmsystem.h"

namespace corvane {

// A device reads cbSize extra bytes behind the 18-byte header. The record
// keeps at most kFormatChunkBytes bytes of a format, and cbSize is cut down to the extra
// bytes actually present, so a device never reads past what was given.
class DeviceFormat {
 public:
  static constexpr std::size_t kMaxBytes = kFormatChunkBytes;

  DeviceFormat(const void* bytes, std::size_t available);
  const platform::WAVEFORMATEX* get() const { return reinterpret_cast<const platform::WAVEFORMATEX*>(bytes_); }

 private:
  alignas(4) std::uint8_t bytes_[kMaxBytes] = {};
};

}  // namespace corvane

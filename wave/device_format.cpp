/*
 * Copies a format into a fixed, zero-filled buffer and makes its cbSize agree with the bytes
 * copied.
 */
#include "wave/device_format.h"

#include <algorithm>
#include <cstring>

namespace corvane {

namespace {
constexpr std::size_t kHeaderBytes = sizeof(platform::WAVEFORMATEX);
}  // namespace

DeviceFormat::DeviceFormat(const void* bytes, std::size_t available) {
  available = std::min(available, kMaxBytes);
  std::memcpy(bytes_, bytes, available);
  platform::WAVEFORMATEX header;
  std::memcpy(&header, bytes_, kHeaderBytes);
  const std::size_t extra = available > kHeaderBytes ? available - kHeaderBytes : 0;
  // With 20 bytes given and a cbSize of 10, extra is 2 and cbSize becomes 2.
  if (header.cbSize > extra) {
    header.cbSize = static_cast<std::uint16_t>(extra);
    std::memcpy(bytes_, &header, kHeaderBytes);
  }
}

}  // namespace corvane

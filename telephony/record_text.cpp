/*
 * Copies a text out of a record's variable part, up to size bytes or the first zero byte, and
 * refuses to read outside it.
 */
#include "telephony/record_text.h"

namespace corvane::record_text {

std::optional<std::string> ReadField(const unsigned char* area, std::size_t areaSize, std::uint32_t fixedSize,
                                     std::uint32_t offset, std::uint32_t size) {
  std::string out;
  // Signed 64-bit, so an offset inside the fixed part turns negative: 200 - 240 is -40.
  const std::int64_t start = std::int64_t{offset} - fixedSize;
  for (std::uint32_t i = 0; i < size; ++i) {
    const std::int64_t index = start + i;
    if (index < 0 || index >= static_cast<std::int64_t>(areaSize)) return std::nullopt;
    const unsigned char byte = area[index];
    if (byte == 0) break;
    out.push_back(static_cast<char>(byte));
  }
  return out;
}

}  // namespace corvane::record_text

// Reading a text field out of a telephony record whose variable part is an
// area of known size behind the fixed part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace corvane::record_text {

// The field at record offset `offset`, `size` bytes long, read byte by byte
// until a zero byte or `size` bytes. Empty when size is 0. nullopt when a
// byte that would be read lies outside the area (area index = offset -
// fixedSize + i, valid from 0 to areaSize - 1).
std::optional<std::string> ReadField(const unsigned char* area, std::size_t areaSize, std::uint32_t fixedSize,
                                     std::uint32_t offset, std::uint32_t size);

}  // namespace corvane::record_text

// The Range header of a GET (bytes ranges only), read as RFC 9110 says: a
// header that does not parse, names another unit or asks for several
// ranges is ignored (the whole body is sent); one range that starts past
// the end cannot be satisfied (416).
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane::tools::am {

struct RangeRequest {
  enum Kind { kWhole, kPart, kUnsatisfiable } kind = kWhole;
  std::uint64_t first = 0, last = 0;  // inclusive, for kPart
};

RangeRequest ParseRange(std::string_view header, std::uint64_t size);

}  // namespace corvane::tools::am

/*
 * Converts doubles and text to fixed-width integers, throwing OverflowError for values out of
 * range and TypeMismatchError for text that is not a whole number.
 */
#include "corvane/arith.h"

#include <charconv>

namespace corvane::arith {

namespace {
template <typename T>
T RoundChecked(double v) {
  // NaN must be caught here: both range comparisons below would be false for it, and casting it is
  // undefined.
  if (!std::isfinite(v)) throw OverflowError();
  // nearbyint rounds half to even in the default rounding mode.
  double r = std::nearbyint(v);
  // The range is checked after rounding: for 16 bits, 32767.4 becomes 32767 and passes, while
  // 32767.5 becomes 32768 and throws.
  if (r < static_cast<double>(std::numeric_limits<T>::min()) ||
      r > static_cast<double>(std::numeric_limits<T>::max()))
    throw OverflowError();
  return static_cast<T>(r);
}
}  // namespace

std::int32_t RoundToInt32(double v) { return RoundChecked<std::int32_t>(v); }
std::int16_t RoundToInt16(double v) { return RoundChecked<std::int16_t>(v); }

std::int32_t ParseInt32(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // from_chars accepts a minus sign but not a plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) throw TypeMismatchError();
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) throw OverflowError();
  if (ec != std::errc() || end != text.data() + text.size()) throw TypeMismatchError();
  return ToInt32(value);
}

}  // namespace corvane::arith

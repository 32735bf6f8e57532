// Integer arithmetic with the library's rules: 32-bit and 16-bit signed
// values whose overflow is a fault, division by zero a fault, integer
// division truncating toward zero, and floating values converted to integers
// by rounding half to even with a range check.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "corvane/error.h"

namespace corvane::arith {

namespace detail {
template <typename T>
constexpr T CheckRange(std::int64_t v) {
  if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) throw OverflowError();
  return static_cast<T>(v);
}
}  // namespace detail

constexpr std::int32_t Add(std::int32_t a, std::int32_t b) {
  return detail::CheckRange<std::int32_t>(std::int64_t{a} + b);
}
constexpr std::int32_t Sub(std::int32_t a, std::int32_t b) {
  return detail::CheckRange<std::int32_t>(std::int64_t{a} - b);
}
constexpr std::int32_t Mul(std::int32_t a, std::int32_t b) {
  return detail::CheckRange<std::int32_t>(std::int64_t{a} * b);
}
// Truncating division; INT32_MIN / -1 overflows.
constexpr std::int32_t Div(std::int32_t a, std::int32_t b) {
  if (b == 0) throw DivisionByZeroError();
  return detail::CheckRange<std::int32_t>(std::int64_t{a} / b);
}
constexpr std::int32_t Mod(std::int32_t a, std::int32_t b) {
  if (b == 0) throw DivisionByZeroError();
  return static_cast<std::int32_t>(std::int64_t{a} % b);
}
constexpr std::int32_t Neg(std::int32_t a) { return detail::CheckRange<std::int32_t>(-std::int64_t{a}); }

constexpr std::int16_t Add16(std::int16_t a, std::int16_t b) {
  return detail::CheckRange<std::int16_t>(std::int64_t{a} + b);
}
constexpr std::int16_t Sub16(std::int16_t a, std::int16_t b) {
  return detail::CheckRange<std::int16_t>(std::int64_t{a} - b);
}
constexpr std::int16_t Mul16(std::int16_t a, std::int16_t b) {
  return detail::CheckRange<std::int16_t>(std::int64_t{a} * b);
}
constexpr std::int16_t Div16(std::int16_t a, std::int16_t b) {
  if (b == 0) throw DivisionByZeroError();
  return detail::CheckRange<std::int16_t>(std::int64_t{a} / b);
}

// Narrowing of a wider integer to 32 or 16 bits: out of range is a fault.
constexpr std::int32_t ToInt32(std::int64_t v) { return detail::CheckRange<std::int32_t>(v); }
constexpr std::int16_t ToInt16(std::int64_t v) { return detail::CheckRange<std::int16_t>(v); }

// Round half to even, then range-check. NaN and infinities are overflow.
std::int32_t RoundToInt32(double v);
std::int16_t RoundToInt16(double v);

// Parses the decimal text of a whole number (optional sign, surrounding
// blanks allowed). Anything else is a type-mismatch fault; a value outside
// 32 bits is an overflow.
std::int32_t ParseInt32(std::string_view text);

}  // namespace corvane::arith

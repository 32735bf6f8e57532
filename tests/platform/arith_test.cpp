/*
 * Pins down the checked 16-bit and 32-bit integer helpers. A result out of range, a zero divisor
 * and text that is not a number raise three different errors, and values exactly on a limit are
 * accepted.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "corvane/arith.h"

namespace corvane::arith {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(Arith, OverflowIsAFault) {
  EXPECT_EQ(Add(kMax - 1, 1), kMax);
  EXPECT_THROW(Add(kMax, 1), OverflowError);
  EXPECT_THROW(Sub(kMin, 1), OverflowError);
  // The product is 2147483648, one more than kMax.
  EXPECT_THROW(Mul(65536, 32768), OverflowError);
  EXPECT_THROW(Neg(kMin), OverflowError);
  EXPECT_THROW(Add16(32767, 1), OverflowError);
  // -32768 is the lowest 16-bit value, so the limit itself must pass.
  EXPECT_EQ(Mul16(-128, 256), -32768);
  EXPECT_THROW(ToInt16(40000), OverflowError);
}

TEST(Arith, DivisionTruncatesAndZeroIsAFault) {
  EXPECT_EQ(Div(7, 2), 3);
  EXPECT_EQ(Div(-7, 2), -3);
  EXPECT_EQ(Mod(-7, 2), -1);
  EXPECT_THROW(Div(1, 0), DivisionByZeroError);
  EXPECT_THROW(Mod(1, 0), DivisionByZeroError);
  // The quotient would be 2147483648, which does not fit; the plain C++ division is undefined
  // here.
  EXPECT_THROW(Div(kMin, -1), OverflowError);
  EXPECT_THROW(Div16(1, 0), DivisionByZeroError);
}

TEST(Arith, RoundingIsHalfToEvenWithRangeCheck) {
  struct Case {
    double in;
    std::int32_t out;
  };
  for (Case c : {Case{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {2.4999, 2}, {2.5001, 3}})
    EXPECT_EQ(RoundToInt32(c.in), c.out) << c.in;
  EXPECT_EQ(RoundToInt16(32767.4), 32767);
  EXPECT_THROW(RoundToInt16(32767.5), OverflowError);  // rounds to 32768
  // This lies halfway between 2147483647 and 2147483648. The even neighbour is the larger one,
  // which is out of range.
  EXPECT_THROW(RoundToInt32(2147483647.5), OverflowError);
  // NaN compares false with both limits, so a simple test for too small or too large would miss
  // it.
  EXPECT_THROW(RoundToInt32(std::numeric_limits<double>::quiet_NaN()), OverflowError);
}

TEST(Arith, ParseInt32) {
  EXPECT_EQ(ParseInt32("12"), 12);
  EXPECT_EQ(ParseInt32(" -3 "), -3);
  EXPECT_EQ(ParseInt32("+7"), 7);
  EXPECT_THROW(ParseInt32(""), TypeMismatchError);
  EXPECT_THROW(ParseInt32("COM"), TypeMismatchError);
  EXPECT_THROW(ParseInt32("1x"), TypeMismatchError);
  EXPECT_THROW(ParseInt32("99999999999"), OverflowError);
}

}  // namespace
}  // namespace corvane::arith

#include <gtest/gtest.h>

#include "corvane/text.h"

namespace corvane::text {
namespace {

TEST(Text, AsciiAndLatin1RoundTrip) {
  EXPECT_EQ(ToAnsi(u"COM3 w\u00e9ird \u00ff"), "COM3 w\xe9ird \xff");
  EXPECT_EQ(FromAnsi("COM3 w\xe9ird \xff"), u"COM3 w\u00e9ird \u00ff");
}

TEST(Text, Windows1252HighRange) {
  EXPECT_EQ(ToAnsi(u"\u20ac\u2122\u0178"), "\x80\x99\x9f");
  EXPECT_EQ(FromAnsi("\x80\x99\x9f"), u"\u20ac\u2122\u0178");
  // Every byte maps to a character that maps back to the same byte.
  for (int b = 0; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(ToAnsi(FromAnsi(one)), one) << b;
  }
}

TEST(Text, UnrepresentableBecomesQuestionMark) {
  EXPECT_EQ(ToAnsi(u"a\u4e2db"), "a?b");
  // A character outside the 16-bit plane is one '?', not two.
  EXPECT_EQ(ToAnsi(u"x\U0001F600y"), "x?y");
  // A lone surrogate is not a character either.
  EXPECT_EQ(ToAnsi(std::u16string(1, char16_t(0xD800))), "?");
}

}  // namespace
}  // namespace corvane::text

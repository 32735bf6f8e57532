#include <gtest/gtest.h>

#include <string>

#include "corvane/text.h"

namespace corvane::text {
namespace {

TEST(Text, WideTextIsUtf8BothWays) {
  struct Case {
    std::u16string wide;
    std::string utf8;
  };
  for (const Case& c : {
           Case{u"COM3 plain", "COM3 plain"},
           Case{u"caf\u00e9 \u00ff", "caf\xc3\xa9 \xc3\xbf"},                // two bytes
           Case{u"\u20ac \u4e2d\u6587", "\xe2\x82\xac \xe4\xb8\xad\xe6\x96\x87"},  // three bytes
           Case{u"x\U0001F600y", "x\xf0\x9f\x98\x80y"},                     // a surrogate pair, four bytes
           Case{u"back\\slash", "back\\slash"},
       }) {
    EXPECT_EQ(ToAnsi(c.wide), c.utf8);
    EXPECT_EQ(FromAnsi(c.utf8), c.wide);
  }
}

TEST(Text, EveryByteStringSurvivesTheWayThroughWideText) {
  // Bytes that are not valid UTF-8 (a lone continuation byte, a lead byte
  // without its continuation, an overlong form, an encoded surrogate, a
  // value beyond U+10FFFF, a sequence cut short at the end) come back as
  // they were.
  for (const std::string bytes : {"a\x80z", "\xc3(", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "ok\xe2\x82",
                                  "\xff\xfe"}) {
    const std::u16string wide = FromAnsi(bytes);
    for (char16_t c : wide) EXPECT_NE(c, u'?');
    EXPECT_EQ(ToAnsi(wide), bytes);
  }
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(ToAnsi(FromAnsi(one)), one) << b;
  }
}

TEST(Text, LoneSurrogatesBecomeTheReplacementCharacter) {
  // A lone high surrogate, one at the end, a low one outside the byte
  // escapes, and a pair in the wrong order.
  EXPECT_EQ(ToAnsi(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\xef\xbf\xbd" "b");
  EXPECT_EQ(ToAnsi(std::u16string{u'a', char16_t(0xDBFF)}), "a\xef\xbf\xbd");
  EXPECT_EQ(ToAnsi(std::u16string{char16_t(0xDC10)}), "\xef\xbf\xbd");
  EXPECT_EQ(ToAnsi(std::u16string{char16_t(0xDE00), char16_t(0xD83D)}), "\xef\xbf\xbd\xef\xbf\xbd");
}

}  // namespace
}  // namespace corvane::text

// Reading text fields out of a record's variable area.
#include <gtest/gtest.h>

#include "telephony/record_text.h"

namespace {

using corvane::record_text::ReadField;

// Offsets count from the start of the record, and the area begins at kFixed, so offset 296 + 8 is
// area[8]. Three bytes from there give "Ada". Offset 296 + 14 with size 3 would need area[16], one
// past the end, and yields no value, which is distinct from an empty field.
TEST(RecordText, FieldsInsideAndOutsideTheArea) {
  unsigned char area[16] = {'5', '5', '5', '0', '1', '0', '0', 0, 'A', 'd', 'a', 'X', 'Y', 'Z', 'W', 'V'};
  constexpr std::uint32_t kFixed = 296;
  struct Case {
    const char* what;
    std::uint32_t offset, size;
    std::optional<std::string> expected;
  } cases[] = {
      {"stops at the zero byte", kFixed, 16, "5550100"},
      {"no zero byte: exactly size bytes", kFixed + 8, 3, "Ada"},
      {"empty field", kFixed + 3, 0, ""},
      {"ends on the last byte", kFixed + 14, 2, "WV"},
      {"runs past the area", kFixed + 14, 3, std::nullopt},
      {"starts before the area", kFixed - 1, 2, std::nullopt},
      {"starts at offset 0", 0, 1, std::nullopt},
      {"zero byte before the end of the area saves a long field", kFixed + 4, 100, "100"},
      {"far outside", 0xFFFFFFF0u, 4, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadField(area, sizeof area, kFixed, c.offset, c.size), c.expected) << c.what;
}

}  // namespace

// Seconds as a text of hours, minutes and seconds.
#include <cmath>
#include <cstdint>
#include <string>

#include "corvane/cwave.h"
#include "corvane/text.h"

namespace corvane {

namespace {
// Decimal text with at least `digits` digits; a negative value keeps its
// sign in front of the padded digits.
std::string Padded(std::int64_t value, std::size_t digits) {
  std::string s = std::to_string(value < 0 ? -value : value);
  if (s.size() < digits) s.insert(0, digits - s.size(), '0');
  return value < 0 ? "-" + s : s;
}
}  // namespace

std::u16string cWave::GetSecondsAsTimeString(std::int32_t Seconds) const {
  const auto h = static_cast<std::int64_t>(std::floor(Seconds / 3600.0));
  const auto m = static_cast<std::int64_t>(std::floor(Seconds / 60.0)) - 60 * h;
  const std::int64_t s = Seconds % 60;
  return text::FromAnsi(Padded(h, 1) + ":" + Padded(m, 2) + ":" + Padded(s, 2));
}

}  // namespace corvane

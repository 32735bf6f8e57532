// G.711 through the spandsp codec library. Expansion is a table lookup;
// the tables are filled once, on first use, from the library's functions.
#include "platform/acm/sample_codec.h"

#include <array>

// Included last: it defines lrint-style macros that would rewrite the
// standard library's names in headers read after it.
#include <spandsp.h>

namespace corvane::platform::acm {

namespace {
template <typename Expand>
std::array<std::int16_t, 256> BuildTable(Expand expand) {
  std::array<std::int16_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = expand(static_cast<std::uint8_t>(i));
  return table;
}
}  // namespace

const std::int16_t* MuLawToLinearTable() {
  static const std::array<std::int16_t, 256> table = BuildTable([](std::uint8_t c) { return ulaw_to_linear(c); });
  return table.data();
}

const std::int16_t* ALawToLinearTable() {
  static const std::array<std::int16_t, 256> table = BuildTable([](std::uint8_t c) { return alaw_to_linear(c); });
  return table.data();
}

std::uint8_t LinearToMuLaw(std::int16_t v) { return linear_to_ulaw(v); }
std::uint8_t LinearToALaw(std::int16_t v) { return linear_to_alaw(v); }

}  // namespace corvane::platform::acm

#include "corvane/text.h"

#include <cstdint>

namespace corvane::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Lone low surrogates U+DC80 to U+DCFF stand for the bytes 0x80 to 0xFF
// that are not part of valid UTF-8.
constexpr char16_t kEscapeBase = 0xDC00;

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void PutUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void PutUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// The character of the valid UTF-8 sequence at `at` and its length; length
// 0 when the bytes there are not one (overlong forms, surrogates and values
// beyond U+10FFFF are not).
std::size_t DecodeUtf8(std::string_view s, std::size_t at, char32_t& c) {
  const auto b0 = static_cast<std::uint8_t>(s[at]);
  std::size_t n;
  char32_t min;
  if (b0 < 0x80) {
    c = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    n = 2, min = 0x80, c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, min = 0x800, c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, min = 0x10000, c = b0 & 0x07;
  } else {
    return 0;
  }
  if (at + n > s.size()) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<std::uint8_t>(s[at + i]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string ToAnsi(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const char16_t c = wide[i];
    if (IsHigh(c) && i + 1 < wide.size() && IsLow(wide[i + 1])) {
      PutUtf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (wide[i + 1] - 0xDC00));
      ++i;
    } else if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
      out.push_back(static_cast<char>(c - kEscapeBase));
    } else if (IsHigh(c) || IsLow(c)) {
      PutUtf8(out, kReplacement);
    } else {
      PutUtf8(out, c);
    }
  }
  return out;
}

std::u16string FromAnsi(std::string_view ansi) {
  std::u16string out;
  out.reserve(ansi.size());
  for (std::size_t i = 0; i < ansi.size();) {
    char32_t c = 0;
    if (const std::size_t n = DecodeUtf8(ansi, i, c)) {
      PutUtf16(out, c);
      i += n;
    } else {
      out.push_back(static_cast<char16_t>(kEscapeBase + static_cast<std::uint8_t>(ansi[i])));
      ++i;
    }
  }
  return out;
}

}  // namespace corvane::text

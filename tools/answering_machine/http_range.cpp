#include "tools/answering_machine/http_range.h"

#include <cctype>
#include <limits>
#include <optional>

namespace corvane::tools::am {

namespace {

// Digits as a number; a value too large for 64 bits saturates, which
// reads the same as any position past the end of a file.
std::optional<std::uint64_t> Number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
      v = std::numeric_limits<std::uint64_t>::max();
    else
      v = v * 10 + digit;
  }
  return v;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

RangeRequest ParseRange(std::string_view header, std::uint64_t size) {
  RangeRequest whole;
  header = Trim(header);
  constexpr std::string_view kUnit = "bytes=";
  if (header.size() < kUnit.size()) return whole;
  for (std::size_t i = 0; i < kUnit.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(header[i])) != kUnit[i]) return whole;
  const std::string_view range = Trim(header.substr(kUnit.size()));
  // Several ranges would need a multipart body: the whole file instead.
  if (range.find(',') != std::string_view::npos) return whole;
  const std::size_t dash = range.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view from = range.substr(0, dash), to = range.substr(dash + 1);

  RangeRequest r;
  r.kind = RangeRequest::kPart;
  if (from.empty()) {
    // A suffix: the last N bytes.
    const std::optional<std::uint64_t> n = Number(to);
    if (!n) return whole;
    if (*n == 0 || size == 0) return {RangeRequest::kUnsatisfiable};
    r.first = *n >= size ? 0 : size - *n;
    r.last = size - 1;
    return r;
  }
  const std::optional<std::uint64_t> first = Number(from);
  if (!first) return whole;
  std::optional<std::uint64_t> last;
  if (!to.empty()) {
    last = Number(to);
    if (!last || *last < *first) return whole;
  }
  if (*first >= size) return {RangeRequest::kUnsatisfiable};
  r.first = *first;
  r.last = last && *last < size ? *last : size - 1;
  return r;
}

}  // namespace corvane::tools::am

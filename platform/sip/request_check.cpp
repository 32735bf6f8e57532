/*
 * Checks SIP requests and builds the small pieces of text needed to answer or identify them.
 * CheckRequest works on headers already parsed: framing first, then, for anything but an ACK, the
 * URI scheme, required extensions and, for an INVITE, the body and Accept. ReadStartLine,
 * FindTopVia and RawResponse instead scan the raw datagram line by line, taking a bare LF as well
 * as CRLF. The views the first two give out point into the caller's datagram and last only as long
 * as it does. No state is kept between calls.
 */
#include "platform/sip/request_check.h"

#include "platform/sip/sip_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace corvane::platform::sip {

namespace {

// A decimal number of at most `maxDigits` digits and nothing else.
bool Decimal(std::string_view text, unsigned maxDigits, std::uint64_t& value) {
  text = Trimmed(text);
  // The digit limit also rules out overflow: the longest use, 10 digits, stays far below 2^64.
  if (text.empty() || text.size() > maxDigits) return false;
  value = 0;
  for (char c : text) {
    // A failure can leave a partial number behind ("12x" leaves 12), so callers must test the
    // result before reading the value.
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

Verdict Bad(const char* reason) { return {400, reason, {}}; }

// A media range of an Accept header that takes SDP: application/sdp,
// application/* or */*, unless its q is 0.
bool TakesSdp(std::string_view range) {
  std::string_view type = range.substr(0, range.find(';'));
  type = Trimmed(type);
  if (!SameText(type, "application/sdp") && !SameText(type, "application/*") && type != "*/*") return false;
  for (std::size_t at = range.find(';'); at != std::string_view::npos; at = range.find(';', at + 1)) {
    // With no further ';' the length wraps to a huge count, which substr cuts to the end of the
    // range.
    std::string_view param = Trimmed(range.substr(at + 1, range.find(';', at + 1) - at - 1));
    if (param.size() >= 2 && SameText(param.substr(0, 2), "q=")) {
      std::string_view q = Trimmed(param.substr(2));
      // Only zeros and dots mean a q of zero: "q=0" and "q=0.000" refuse the range, "q=0.5" does
      // not.
      if (!q.empty() && q.find_first_not_of("0.") == std::string_view::npos) return false;
    }
  }
  return true;
}

std::string Listed(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& i : items) {
    if (!out.empty()) out += ", ";
    out += i;
  }
  return out;
}

}  // namespace

bool ReadStartLine(std::string_view datagram, StartLine& out) {
  const std::size_t eol = datagram.find('\n');
  if (eol == std::string_view::npos) return false;
  std::string_view line = datagram.substr(0, eol);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::size_t a = line.find(' ');
  if (a == std::string_view::npos || a == 0) return false;
  const std::size_t b = line.find(' ', a + 1);
  // Two adjacent spaces (an empty URI) or nothing after the second space is no request line.
  if (b == std::string_view::npos || b == a + 1 || b + 1 >= line.size()) return false;
  const std::string_view version = line.substr(b + 1);
  // A response starts with the version; a request ends with it.
  if (version.size() < 4 || !SameText(version.substr(0, 4), "SIP/") || line.find(' ', b + 1) != std::string_view::npos)
    return false;
  // For "INVITE sip:a@b SIP/2.0" the spaces are at 6 and 14, so the URI is the 7 characters from
  // 7. Any SIP/ version passes here; CheckRequest is what answers 505.
  out.method = line.substr(0, a);
  out.uri = line.substr(a + 1, b - a - 1);
  out.version = version;
  return true;
}

std::size_t DeclaredBodySize(const RequestFacts& r) {
  std::uint64_t declared = 0;
  // Only a smaller, readable length counts: of 200 bytes, a Content-Length of 150 gives 150, while
  // 250 or "abc" gives 200.
  if (r.contentLength == 1 && Decimal(r.contentLengthText, 10, declared) && declared < r.bodySize)
    return static_cast<std::size_t>(declared);
  return r.bodySize;
}

Verdict CheckRequest(const RequestFacts& r, bool* drop) {
  if (drop) *drop = false;
  // The framing checks sit in a lambda so that each early return lands in v, and the ACK rule
  // below is applied in one place.
  Verdict v = [&r]() -> Verdict {
    if (!SameText(r.version, "SIP/2.0")) return {505, "Version Not Supported", {}};
    // The framing: what every request carries once, and readable.
    if (r.via == 0) return Bad("Missing Via Header");
    if (r.from == 0) return Bad("Missing From Header");
    if (r.to == 0) return Bad("Missing To Header");
    if (r.callId == 0) return Bad("Missing Call-ID Header");
    if (r.cseq == 0) return Bad("Missing CSeq Header");
    // Via is missing from the duplicate checks because each proxy on the path adds one.
    if (r.from > 1) return Bad("Duplicate From Header");
    if (r.to > 1) return Bad("Duplicate To Header");
    if (r.callId > 1) return Bad("Duplicate Call-ID Header");
    if (r.cseq > 1) return Bad("Duplicate CSeq Header");
    if (r.contentLength > 1) return Bad("Duplicate Content-Length Header");
    if (r.maxForwards > 1) return Bad("Duplicate Max-Forwards Header");
    if (!r.topViaHasHost) return Bad("Bad Via Header");
    if (!r.fromHasUri) return Bad("Bad From Header");
    if (!r.toHasUri) return Bad("Bad To Header");
    // Compared exactly, since SIP method names are case-sensitive.
    if (r.cseqMethod != r.method) return Bad("CSeq Method Mismatch");
    if (r.cseqNumber >= 0x80000000u) return Bad("Bad CSeq Header");
    std::uint64_t n = 0;
    if (r.contentLength == 1) {
      if (!Decimal(r.contentLengthText, 10, n)) return Bad("Bad Content-Length Header");
      // Only a body that is too short is refused; surplus bytes are left for DeclaredBodySize to
      // cut off.
      if (n > r.bodySize) return Bad("Body Shorter Than Content-Length");
    }
    // Three digits still allow 256 to 999, hence the second test. Decimal resets n, so reusing it
    // is fine.
    if (r.maxForwards == 1 && (!Decimal(r.maxForwardsText, 3, n) || n > 255)) return Bad("Bad Max-Forwards Header");
    return {};
  }();
  // An ACK stops here even when well framed, so its scheme and Require are never judged.
  if (v.code || r.method == "ACK") {
    // Nothing answers an ACK.
    if (drop) *drop = r.method == "ACK" && v.code != 0;
    // A faulty ACK returns the same empty verdict as a good one; only `drop` tells them apart.
    return r.method == "ACK" ? Verdict{} : v;
  }
  if (!SameText(r.uriScheme, "sip")) return {416, "Unsupported URI Scheme", {}};
  // A CANCEL's Require is not ours to judge (RFC 3261 9.2).
  if (r.method == "CANCEL") return {};
  // Session timers are the one extension the line takes.
  std::vector<std::string> unknown;
  for (const std::string& tag : r.require)
    if (!SameText(Trimmed(tag), "timer")) unknown.push_back(tag);
  if (!unknown.empty()) return {420, "Bad Extension", "Unsupported: " + Listed(unknown) + "\r\n"};
  if (r.method != "INVITE") return {};
  for (const std::string& e : r.contentEncodings)
    if (!SameText(Trimmed(e), "identity"))
      return {415, "Unsupported Media Type", "Accept: application/sdp\r\nAccept-Encoding: identity\r\n"};
  // An INVITE without a body passes without a Content-Type; one with a body but no type has an
  // empty contentType and gets 415.
  if (DeclaredBodySize(r) > 0 && !SameText(r.contentType, "application/sdp"))
    return {415, "Unsupported Media Type", "Accept: application/sdp\r\n"};
  // Without an Accept header SDP is taken as acceptable. A header that is present but lists
  // nothing matches no range and gets 406.
  if (r.hasAccept && std::none_of(r.accept.begin(), r.accept.end(), TakesSdp))
    return {406, "Not Acceptable", "Accept: application/sdp\r\n"};
  return {};
}

std::string RawResponse(std::string_view request, std::uint16_t code, std::string_view reason) {
  static constexpr std::string_view kEchoed[] = {"via", "v", "from", "f", "to", "t", "call-id", "i", "cseq"};
  std::string out = "SIP/2.0 " + std::to_string(code) + " " + std::string(reason) + "\r\n";
  // Starting at the first LF skips the request line; a request without any LF gets just the status
  // line and Content-Length.
  std::size_t at = request.find('\n');
  bool echoing = false;
  while (at != std::string_view::npos && at + 1 < request.size()) {
    const std::size_t end = request.find('\n', at + 1);
    std::string_view line = request.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1);
    at = end;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;  // the end of the headers
    // A line starting with a blank continues the header before it, so it keeps that header's
    // echoing state.
    if (line.front() != ' ' && line.front() != '\t') {
      const std::string_view name = Trimmed(line.substr(0, line.find(':')));
      // The colon is required because without one the name would be the whole line, and a bare
      // "via" would match.
      echoing = line.find(':') != std::string_view::npos &&
                std::any_of(std::begin(kEchoed), std::end(kEchoed), [name](std::string_view e) { return SameText(name, e); });
    }
    if (echoing) {
      out.append(line);
      out += "\r\n";
    }
  }
  out += "Content-Length: 0\r\n\r\n";
  return out;
}

bool FindTopVia(std::string_view datagram, std::string_view& value, std::size_t& end) {
  std::size_t at = datagram.find('\n');
  while (at != std::string_view::npos && at + 1 < datagram.size()) {
    const std::size_t lineStart = at + 1;
    const std::size_t next = datagram.find('\n', lineStart);
    std::string_view line = datagram.substr(lineStart, next == std::string_view::npos ? std::string_view::npos : next - lineStart);
    at = next;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return false;  // the end of the headers
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = Trimmed(line.substr(0, colon));
    if (!SameText(name, "via") && !SameText(name, "v")) continue;
    std::size_t first = colon + 1;
    while (first < line.size() && (line[first] == ' ' || line[first] == '\t')) ++first;
    // One header may hold several Via values separated by commas; only the first is the top one.
    std::size_t last = line.find(',', first);
    if (last == std::string_view::npos) last = line.size();
    while (last > first && (line[last - 1] == ' ' || line[last - 1] == '\t')) --last;
    if (last == first) return false;
    value = line.substr(first, last - first);
    // `last` counts from the line's start, so adding lineStart gives the offset just past the
    // value, before any blanks or comma.
    end = lineStart + last;
    return true;
  }
  return false;
}

bool ViaHasBranch(std::string_view value) {
  for (std::size_t at = value.find(';'); at != std::string_view::npos; at = value.find(';', at + 1)) {
    // Cutting at '=' as well as ';' leaves just the parameter's name, so a "branch" without a
    // value counts too.
    const std::string_view param = Trimmed(value.substr(at + 1, value.find_first_of(";=", at + 1) - at - 1));
    if (SameText(param, "branch")) return true;
  }
  return false;
}

// The cookie alone, with nothing after it, does not count.
bool HasRfc3261Branch(std::string_view branch) { return branch.size() > 7 && branch.substr(0, 7) == "z9hG4bK"; }

std::string OldClientBranch(std::string_view requestUri, std::string_view fromTag, std::string_view callId,
                            std::uint32_t cseqNumber, std::string_view topVia) {
  // FNV-1a over the parts RFC 3261 17.2.3 matches on, each ended by a NUL.
  std::uint64_t h = 0xcbf29ce484222325ull;
  // The closing NUL step keeps part boundaries in the hash, so "ab","c" and "a","bc" feed it
  // different bytes.
  const auto mix = [&h](std::string_view part) {
    for (unsigned char c : part) h = (h ^ c) * 0x100000001b3ull;
    h = (h ^ 0u) * 0x100000001b3ull;
  };
  // The method and the To tag are left out on purpose: a CANCEL or ACK differs from its INVITE
  // there and must still hash the same.
  mix(requestUri);
  mix(fromTag);
  mix(callId);
  mix(std::to_string(cseqNumber));
  mix(topVia);
  // Sixteen hex digits, zero-padded, and the terminating NUL.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return std::string(kOldClientBranch) + hex;
}

}  // namespace corvane::platform::sip

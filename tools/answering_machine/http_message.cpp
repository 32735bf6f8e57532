/*
 * Reads the head of an HTTP request into an HttpRequest and writes the head of a response.
 * ParseRequestHead works from the outside in: sizes first, then the request line, the decoded
 * path, the header fields and last the rules that need all fields together. The first rule broken
 * decides the status returned. Header names are stored in lower case, which is what lets Header
 * compare them exactly.
 */
#include "tools/answering_machine/http_message.h"

#include <algorithm>
#include <cctype>

namespace corvane::tools::am {

namespace {

bool IsTokenChar(char c) {
  // The cast matters: std::isalnum is undefined for a negative char, which bytes from 0x80 up can
  // be.
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The digit's value, 'b' and 'B' both giving 11, or -1 for any other character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A decoded path the server takes: absolute, with no "." or ".." segment
// and no backslash (which some clients read as a separator).
bool AcceptablePath(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  if (path.find('\\') != std::string::npos) return false;
  std::size_t start = 1;
  // With <= an empty last segment, as in "/a/", still passes through the loop and is accepted. For
  // "/a/.." the segments are "a" and then "..", which refuses the path; "..." would be an ordinary
  // name.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view seg(path.data() + start, end - start);
    if (seg == "." || seg == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

// The view points into `headers`, so it holds only as long as the request lives and its headers
// are not changed.
std::optional<std::string_view> HttpRequest::Header(std::string_view lowerName) const {
  for (const auto& [name, value] : headers)
    if (name == lowerName) return std::string_view(value);
  return std::nullopt;
}

bool HttpRequest::KeepAlive() const {
  const std::string connection = Lower(Header("connection").value_or(""));
  // "close" wins when both words are present. Without either, HTTP/1.1 keeps the connection and
  // HTTP/1.0 ends it.
  if (connection.find("close") != std::string::npos) return false;
  if (minorVersion == 0) return connection.find("keep-alive") != std::string::npos;
  return true;
}

std::optional<std::string> DecodePath(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      // Two characters must follow the '%': "%4" at the end is refused, while in "%41" the last
      // index, 2, is still below the size, 3.
      if (i + 2 >= raw.size()) return std::nullopt;
      const int hi = HexValue(raw[i + 1]), lo = HexValue(raw[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // "%2F" gives 2 * 16 + 15 = 47, a '/'. The result is not decoded again, so "%252e" ends up
      // as the text "%2e".
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Tested after decoding, so "%00" is caught as well as a raw NUL.
    if (c == '\0') return std::nullopt;
    out.push_back(c);
  }
  return out;
}

// `out` is filled in as parsing goes on, so after a status other than 0 it may be half set and
// must not be served. The body and peer fields are left alone.
int ParseRequestHead(std::string_view head, HttpRequest& out) {
  const std::size_t lineEnd = head.find("\r\n");
  const std::string_view line = head.substr(0, lineEnd);
  // Checked before the whole head, so a request line that is too long gets 414 even when the head
  // is over its bound too. Without any line break the whole head counts as the request line.
  if (line.size() > kMaxRequestLine) return 414;
  if (head.size() > kMaxRequestHead) return 431;

  // method SP target SP HTTP/1.x
  const std::size_t sp1 = line.find(' ');
  const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  // Exactly two spaces, and a method before the first: a missing first space carries over into sp2
  // and is caught here too.
  if (sp1 == 0 || sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return 400;
  const std::string_view method = line.substr(0, sp1);
  if (!std::all_of(method.begin(), method.end(), IsTokenChar)) return 400;
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/") return 400;
  if (version.substr(5) == "1.1")
    out.minorVersion = 1;
  else if (version.substr(5) == "1.0")
    out.minorVersion = 0;
  else
    return 505;
  // Origin form only: the server is no proxy.
  if (target.empty() || target[0] != '/') return 400;
  for (char c : target)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) return 400;
  out.method = std::string(method);
  out.target = std::string(target);
  // The query is cut off before decoding, so an encoded "%3F" stays part of the path instead of
  // starting a query.
  const std::size_t q = target.find('?');
  const std::optional<std::string> path = DecodePath(target.substr(0, q));
  // The path has to be checked in its decoded form, or "/%2e%2e/x" would pass as harmless text.
  if (!path || !AcceptablePath(*path)) return 400;
  out.path = *path;
  out.query = q == std::string_view::npos ? "" : std::string(target.substr(q + 1));

  // Lets a request object be used again without keeping the fields of the one before.
  out.headers.clear();
  std::size_t pos = lineEnd == std::string_view::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view field = head.substr(pos, end - pos);
    // Steps over the line break; after a last field without one, this lands past the end and stops
    // the loop.
    pos = end + 2;
    if (out.headers.size() >= kMaxHeaderCount) return 431;
    const std::size_t colon = field.find(':');
    // No obsolete line folding, no space before the colon.
    if (colon == 0 || colon == std::string_view::npos) return 400;
    const std::string_view name = field.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), IsTokenChar)) return 400;
    const std::string_view value = Trim(field.substr(colon + 1));
    // Fields are split at CR LF pairs only, so a lone CR or LF can still sit inside a value.
    for (char c : value)
      if (c == '\r' || c == '\n' || c == '\0') return 400;
    out.headers.emplace_back(Lower(name), std::string(value));
  }
  if (out.minorVersion == 1 && !out.Header("host")) return 400;
  // Bodies only with a length the server can check against its bound.
  if (out.Header("transfer-encoding")) return 501;
  int lengths = 0;
  for (const auto& [name, value] : out.headers) {
    if (name != "content-length") continue;
    // A second Content-Length is refused even if it repeats the first. At most 18 digits means the
    // value is below 10^18 and fits in 64 bits; the comparison with kMaxRequestBody is not made
    // here.
    if (++lengths > 1 || value.empty() || value.size() > 18 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return 400;
  }
  return 0;
}

const char* StatusText(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 416: return "Range Not Satisfiable";
    case 421: return "Misdirected Request";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

HttpResponse TextResponse(int status, std::string_view why) {
  HttpResponse r;
  r.status = status;
  r.body = std::to_string(status) + " " + StatusText(status) + "\n";
  if (!why.empty()) r.body += std::string(why) + "\n";
  r.Set("Content-Type", "text/plain; charset=utf-8");
  return r;
}

std::string ResponseHead(const HttpResponse& r, bool keepAlive) {
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + StatusText(r.status) + "\r\n";
  for (const auto& [name, value] : r.headers) head += name + ": " + value + "\r\n";
  // Once a source is set, `body` is not counted. A pending response must be finished before its
  // head is written, as its length is not known until then.
  const std::uint64_t length = r.source ? r.sourceLength : r.body.size();
  // This and the Connection line are added here, so a handler that sets them itself would send
  // them twice.
  head += "Content-Length: " + std::to_string(length) + "\r\n";
  head += "X-Content-Type-Options: nosniff\r\n";
  head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  head += "\r\n";
  return head;
}

}  // namespace corvane::tools::am

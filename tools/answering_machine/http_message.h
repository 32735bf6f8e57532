// HTTP/1.1 requests and responses as the machine's small web server sees
// them: the request head parsed within fixed bounds, the path decoded and
// checked, and a response that is either whole, streamed from a source in
// bounded chunks, or produced by bounded steps of work on the loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::tools::am {

// Bounds on what a client may send; past them the request gets an error.
inline constexpr std::size_t kMaxRequestLine = 2048;  // else 414
inline constexpr std::size_t kMaxRequestHead = 8192;  // request line and headers, else 431
inline constexpr std::size_t kMaxHeaderCount = 64;    // else 431
inline constexpr std::size_t kMaxRequestBody = 4096;  // else 413

struct HttpRequest {
  std::string method;
  std::string target;  // as sent
  std::string path;    // decoded, without the query
  std::string query;   // as sent, after '?'
  int minorVersion = 1;  // HTTP/1.x
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  std::string peer;           // the client's address
  bool peerIsLocal = false;  // 127.0.0.1 or ::1

  // The value of a header (the first of that name), or nullopt.
  std::optional<std::string_view> Header(std::string_view lowerName) const;
  bool KeepAlive() const;
};

// Parses a request head (request line and headers, without the blank line
// that ends it). Returns 0, or the status to answer with: 400 for a
// malformed head or path, 414, 431, 501 for a method or framing the server
// does not do, 505 for a version other than HTTP/1.0 or 1.1.
int ParseRequestHead(std::string_view head, HttpRequest& out);

// Percent-decodes a path; nullopt for a bad escape or a NUL.
std::optional<std::string> DecodePath(std::string_view raw);

// The body of a response that is too large to hold: read in chunks as the
// client takes them.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Appends at most `max` bytes of the body to `out`; false when the
  // source fails (the connection is then closed).
  virtual bool Read(std::string& out, std::size_t max) = 0;
};

struct HttpResponse;

// A response that takes work to make (a file to read through): one bounded
// step per turn of the loop, so other clients and the calls go on between.
class PendingResponse {
 public:
  virtual ~PendingResponse() = default;
  // Does one step; true when `out` holds the response.
  virtual bool Step(HttpResponse& out) = 0;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Instead of `body`: `sourceLength` bytes from `source`.
  std::unique_ptr<BodySource> source;
  std::uint64_t sourceLength = 0;
  // Instead of all the above: a response still to be made.
  std::unique_ptr<PendingResponse> pending;

  HttpResponse& Set(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

// A plain-text response: "404 Not Found\n" and the reason, if any.
HttpResponse TextResponse(int status, std::string_view why = {});
const char* StatusText(int status);

// The status line and headers of `r` (with Content-Length, Connection and
// the headers every answer carries), ready to send.
std::string ResponseHead(const HttpResponse& r, bool keepAlive);

}  // namespace corvane::tools::am

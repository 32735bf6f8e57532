// What the web server takes from a client: request heads within bounds and
// paths that stay inside the server's own names, and byte ranges read as
// HTTP says (a range that does not parse is ignored, one past the end is
// unsatisfiable).
#include <gtest/gtest.h>

#include <string>

#include "tools/answering_machine/http_message.h"
#include "tools/answering_machine/http_range.h"
#include "tools/answering_machine/http_router.h"

namespace corvane::tools::am {
namespace {

// The heads are passed without the blank line that ends them on the wire. Status 0 means the head
// was accepted; otherwise it is the HTTP status to answer with.
TEST(HttpRequestHead, StatusForEachKindOfHead) {
  // The run of letters alone is as long as the limit, so the method and version around it put the
  // line over.
  const std::string longLine = "GET /" + std::string(kMaxRequestLine, 'a') + " HTTP/1.1\r\nHost: x";
  std::string manyHeaders = "GET / HTTP/1.1\r\nHost: x";
  // Host is already there, so adding the full limit of headers makes one too many.
  for (std::size_t i = 0; i < kMaxHeaderCount; ++i) manyHeaders += "\r\nX-N: 1";
  const struct {
    std::string head;
    int status;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: x", 0},
      {"GET /a?b=c HTTP/1.0", 0},  // 1.0 needs no Host
      {"POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 12", 0},
      {"GET / HTTP/1.1", 400},  // no Host
      {"GET /  HTTP/1.1\r\nHost: x", 400},
      {"GET http://x/ HTTP/1.1\r\nHost: x", 400},
      {"G(T / HTTP/1.1\r\nHost: x", 400},
      {"GET / HTTP/1.1\r\nHost : x", 400},
      {"GET / HTTP/1.1\r\n folded\r\nHost: x", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: -1", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked", 501},
      {"GET / HTTP/2.0\r\nHost: x", 505},
      {longLine, 414},
      {manyHeaders, 431},
      {"GET /a/../b HTTP/1.1\r\nHost: x", 400},
      {"GET /a/%2e%2E/b HTTP/1.1\r\nHost: x", 400},
      {"GET /a/. HTTP/1.1\r\nHost: x", 400},
      {"GET /a%2f..%2fb HTTP/1.1\r\nHost: x", 400},
      {"GET /a%5c..%5cb HTTP/1.1\r\nHost: x", 400},
      {"GET /a%00 HTTP/1.1\r\nHost: x", 400},
      {"GET /a%4 HTTP/1.1\r\nHost: x", 400},
      {"GET /a%g0 HTTP/1.1\r\nHost: x", 400},
      {"GET /..a/b.. HTTP/1.1\r\nHost: x", 0},  // dots inside a name are a name
  };
  for (const auto& c : cases) {
    // A fresh request for each case keeps fields of an earlier head from reaching the next one.
    HttpRequest r;
    EXPECT_EQ(ParseRequestHead(c.head, r), c.status) << c.head.substr(0, 80);
  }
}

// The query is split off and the path percent-decoded. Header names match in any case, and the
// blanks around a value are dropped. A 1.1 connection closes here because the head asks for it, a
// 1.0 one without being asked.
TEST(HttpRequestHead, FieldsAndPathAsParsed) {
  HttpRequest r;
  ASSERT_EQ(ParseRequestHead("GET /audio/a%20b.wav?x=1 HTTP/1.1\r\nHOST:  127.0.0.1:80 \r\nConnection: close", r), 0);
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.path, "/audio/a b.wav");
  EXPECT_EQ(r.query, "x=1");
  EXPECT_EQ(r.Header("host").value_or(""), "127.0.0.1:80");
  EXPECT_FALSE(r.KeepAlive());
  HttpRequest old;
  ASSERT_EQ(ParseRequestHead("GET / HTTP/1.0", old), 0);
  EXPECT_FALSE(old.KeepAlive());
}

TEST(HttpRange, EachFormAgainstAFileOf1000Bytes) {
  using K = RangeRequest;
  // Both ends are inclusive, so the last byte of the file is 999. A suffix counts from the end:
  // -10 starts at 1000 - 10 = 990, and -5000 is cut to the whole file but still counts as a part.
  const struct {
    const char* header;
    K::Kind kind;
    std::uint64_t first, last;
  } cases[] = {
      {"bytes=0-0", K::kPart, 0, 0},
      {"bytes=0-499", K::kPart, 0, 499},
      {"bytes=500-", K::kPart, 500, 999},
      {"bytes=990-5000", K::kPart, 990, 999},
      {"bytes=-10", K::kPart, 990, 999},
      {"bytes=-5000", K::kPart, 0, 999},
      {"Bytes=1-2", K::kPart, 1, 2},
      {" bytes= 3-4 ", K::kPart, 3, 4},
      {"bytes=0-99999999999999999999999999", K::kPart, 0, 999},
      {"bytes=1000-", K::kUnsatisfiable, 0, 0},
      {"bytes=1000-1001", K::kUnsatisfiable, 0, 0},
      {"bytes=99999999999999999999999999-", K::kUnsatisfiable, 0, 0},
      {"bytes=-0", K::kUnsatisfiable, 0, 0},
      {"bytes=5-1", K::kWhole, 0, 0},
      {"bytes=0-1,3-4", K::kWhole, 0, 0},
      {"bytes=a-b", K::kWhole, 0, 0},
      {"bytes=-", K::kWhole, 0, 0},
      {"bytes=1-2-3", K::kWhole, 0, 0},
      {"bytes=+1-2", K::kWhole, 0, 0},
      {"bytes 1-2", K::kWhole, 0, 0},
      {"items=1-2", K::kWhole, 0, 0},
      {"", K::kWhole, 0, 0},
  };
  for (const auto& c : cases) {
    const RangeRequest r = ParseRange(c.header, 1000);
    EXPECT_EQ(r.kind, c.kind) << c.header;
    // Positions mean something only for a part; the zeros in the other rows are not compared.
    if (c.kind == K::kPart) {
      EXPECT_EQ(r.first, c.first) << c.header;
      EXPECT_EQ(r.last, c.last) << c.header;
    }
  }
  // An empty file has no byte to give.
  EXPECT_EQ(ParseRange("bytes=0-", 0).kind, K::kUnsatisfiable);
  // The suffix form is not cut down to an empty part here, unlike -5000 against 1000 bytes.
  EXPECT_EQ(ParseRange("bytes=-1", 0).kind, K::kUnsatisfiable);
}

TEST(HttpRouter, WholePathsPrefixesAndMethods) {
  HttpRouter router;
  std::string seen;
  // Handlers note in seen that they ran, so the checks below can tell which route was chosen and
  // not just its status.
  router.Add("GET", "/", [&](const HttpRequest&, std::string_view) { seen = "page"; return TextResponse(200); });
  router.AddPrefix("GET", "/audio/", [&](const HttpRequest&, std::string_view rest) {
    seen = "audio " + std::string(rest);
    return TextResponse(200);
  });
  router.AddPrefix("POST", "/audio/", [&](const HttpRequest&, std::string_view) { return TextResponse(204); });
  // The request is built by hand with only a method and a path, so the router gets the path in its
  // decoded form, as ParseRequestHead would leave it.
  auto route = [&](const char* method, const char* path) {
    HttpRequest r;
    r.method = method;
    r.path = path;
    return router.Route(r);
  };
  EXPECT_EQ(route("GET", "/").status, 200);
  EXPECT_EQ(seen, "page");
  // No HEAD route was added: the GET handler answers, and gets what follows the prefix as rest.
  EXPECT_EQ(route("HEAD", "/audio/a.wav").status, 200);
  EXPECT_EQ(seen, "audio a.wav");
  EXPECT_EQ(route("POST", "/audio/a.wav").status, 204);
  EXPECT_EQ(route("GET", "/audio/").status, 404);  // a prefix needs a rest
  EXPECT_EQ(route("GET", "/audiox").status, 404);
  // The path is known but not for this method, which gives 405 and not 404. Allow names the
  // methods added for this path, and the check expects it to be the last header.
  const HttpResponse wrong = route("DELETE", "/");
  EXPECT_EQ(wrong.status, 405);
  ASSERT_EQ(wrong.headers.back().first, "Allow");
  EXPECT_EQ(wrong.headers.back().second, "GET");
}

}  // namespace
}  // namespace corvane::tools::am

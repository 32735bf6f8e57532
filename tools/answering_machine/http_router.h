// Which handler answers a request: routes by method and path, a path given
// whole ("/") or as a prefix ("/audio/", the rest of the path passed on).
// The server knows nothing of the mailbox, so other endpoints (health,
// metrics) can join the same server with routes of their own.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/answering_machine/http_message.h"

namespace corvane::tools::am {

class HttpRouter {
 public:
  // `rest` is what follows a prefix (empty for a whole path).
  using Handler = std::function<HttpResponse(const HttpRequest&, std::string_view rest)>;

  void Add(std::string method, std::string path, Handler handler);
  // Ends with '/': matches every path below it.
  void AddPrefix(std::string method, std::string prefix, Handler handler);

  // The handler's answer; 404 when no route has the path, 405 (with Allow)
  // when routes have it for other methods only. HEAD is answered as GET
  // without the body.
  HttpResponse Route(const HttpRequest& request) const;

 private:
  struct Entry {
    std::string method, path;
    bool prefix = false;
    Handler handler;
  };
  std::vector<Entry> routes_;
};

}  // namespace corvane::tools::am

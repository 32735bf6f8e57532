/*
 * Picks the handler for a request by walking the routes in the order they were added; the first
 * with both path and method wins. Methods of routes that fit by path alone are gathered on the
 * way, which tells 405 from 404 at the end.
 */
#include "tools/answering_machine/http_router.h"

namespace corvane::tools::am {

void HttpRouter::Add(std::string method, std::string path, Handler handler) {
  routes_.push_back({std::move(method), std::move(path), false, std::move(handler)});
}

void HttpRouter::AddPrefix(std::string method, std::string prefix, Handler handler) {
  routes_.push_back({std::move(method), std::move(prefix), true, std::move(handler)});
}

HttpResponse HttpRouter::Route(const HttpRequest& request) const {
  const std::string& method = request.method == "HEAD" ? std::string("GET") : request.method;
  std::string allow;
  for (const Entry& e : routes_) {
    std::string_view rest;
    if (e.prefix) {
      // The bare prefix does not match: "/audio/" needs at least one more character.
      if (request.path.compare(0, e.path.size(), e.path) != 0 || request.path.size() == e.path.size()) continue;
      // Points into request.path, so a handler must copy what it keeps beyond the request.
      rest = std::string_view(request.path).substr(e.path.size());
    } else if (request.path != e.path) {
      continue;
    }
    if (e.method == method) return e.handler(request, rest);
    if (allow.find(e.method) == std::string::npos) allow += (allow.empty() ? "" : ", ") + e.method;
  }
  if (allow.empty()) return TextResponse(404);
  HttpResponse r = TextResponse(405);
  r.Set("Allow", allow);
  return r;
}

}  // namespace corvane::tools::am

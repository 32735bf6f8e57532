/*
 * Starts the mailbox page from the command line options and owns everything it runs on. Start
 * checks the address, then obtains the password, and refuses to listen beyond loopback without
 * one. It then builds Parts, registers the routes and opens the listening socket; a failure at any
 * step returns nullptr with a reason, and whatever was built is released on the way out.
 */
#include "tools/answering_machine/web_service.h"


#include <arpa/inet.h>
#include <string.h>

#include <cstdlib>
#include <fstream>

#include "tools/answering_machine/http_router.h"
#include "tools/answering_machine/listen_address.h"
#include "tools/answering_machine/secret.h"
#include "tools/answering_machine/web_routes.h"
#include "tools/answering_machine/web_server.h"
#include "tools/answering_machine/web_session.h"

namespace corvane::tools::am {

// The members refer to one another, so their order matters: routes uses access, and server uses
// router. Destruction runs in reverse, so nothing outlives what it refers to. The mailbox is held
// by reference in routes and must outlive the service.
struct WebService::Parts {
  Parts(const Mailbox& mailbox, std::string password)
      : access(std::move(password)), routes(mailbox, access), server(router) {}
  WebAccess access;
  MailboxWeb routes;
  HttpRouter router;
  WebServer server;  // last: it goes first, with the requests it still holds
};

bool IsLoopback(const std::string& address) {
  in_addr a4{};
  if (inet_pton(AF_INET, address.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  in6_addr a6{};
  return inet_pton(AF_INET6, address.c_str(), &a6) == 1 && IN6_IS_ADDR_LOOPBACK(&a6);
}

bool SplitServeAddress(const std::string& text, std::string& address, std::uint16_t& port) {
  const bool portOnly = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  return SplitListenAddress(portOnly ? "127.0.0.1:" + text : text, address, port);
}

bool ReadWebPassword(const Options& o, std::string& password, std::string* why) {
  if (!ReadSecret(o.webPasswordFile, kWebPasswordVariable, "--web-password-file", password, why)) return false;
  // A file that was named must yield a password. Without this check an empty one would look the
  // same as no password being configured.
  if (!o.webPasswordFile.empty() && password.empty()) {
    *why = "--web-password-file: the first line of " + o.webPasswordFile + " is empty";
    return false;
  }
  // Kept in memory only: not handed on to anything the program starts.
  ::unsetenv(kWebPasswordVariable);
  return true;
}

std::unique_ptr<WebService> WebService::Start(const Options& o, const Mailbox& mailbox, std::string* why) {
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;
  if (!SplitServeAddress(o.web, address, port)) {
    *why = "--web: takes ADDR:PORT with a numeric address, [V6ADDR]:PORT or a port alone (on 127.0.0.1)";
    return nullptr;
  }
  std::string password;
  if (!ReadWebPassword(o, password, why)) return nullptr;
  // Checked before any socket is opened, so the page is not reachable from outside even briefly
  // without a password.
  if (password.empty() && !IsLoopback(address)) {
    *why = "--web: listening on " + address + ", beyond this machine, needs a password: give --web-password-file "
           "FILE or set " + kWebPasswordVariable;
    return nullptr;
  }
  auto service = std::unique_ptr<WebService>(new WebService());
  service->parts_ = std::make_unique<Parts>(mailbox, std::move(password));
  explicit_bzero(password.data(), password.size());
  service->parts_->routes.AddRoutes(service->parts_->router);
  if (!service->parts_->server.Listen(address, port, why)) {
    *why = "--web: " + *why;
    return nullptr;
  }
  // An IPv6 address needs brackets in a URL, to keep its colons apart from the port's. The port
  // comes from the server, since the option may have said 0.
  const std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  service->url_ = "http://" + host + ":" + std::to_string(service->parts_->server.port()) + "/";
  return service;
}

// Defined here, where Parts is complete, as unique_ptr needs in order to delete it.
WebService::~WebService() = default;

HttpRouter& WebService::router() { return parts_->router; }
WebAccess& WebService::access() { return parts_->access; }

}  // namespace corvane::tools::am

// A small HTTP/1.1 server served from the machine's own message loop, with
// no thread of its own: the listening socket and each client's socket are
// non-blocking and watched through the loop (descriptor_watch.h), so a
// handler runs on the loop's thread between the calls' own work, like the
// SIP lines' callbacks.
//
// Nothing a client does can hold the loop or the other clients up: each
// turn reads or writes at most one chunk for one client, a body too large
// to hold is streamed from its source as the client takes it, and a
// response that takes work (a file to read through) is made in bounded
// steps. Clients are bounded in number (one more gets 503 at once), in
// what they may send (http_message.h) and in time: a request not complete
// within its deadline gets 408, an idle connection is closed, and one that
// takes no data for a while is dropped.
//
// Which handler answers is the router's business (http_router.h): the
// server only carries requests to it and its answers back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corvane/platform/clock.h"
#include "corvane/platform/descriptor_watch.h"
#include "corvane/platform/message_loop.h"
#include "tools/answering_machine/http_router.h"

namespace corvane::tools::am {

struct WebServerLimits {
  int maxConnections = 64;
  int acceptsPerTurn = 32;
  std::size_t chunkBytes = 64 * 1024;
  platform::Duration requestTimeout = std::chrono::seconds(10);  // the whole request, from its first wait
  platform::Duration idleTimeout = std::chrono::seconds(15);     // between requests on one connection
  platform::Duration stallTimeout = std::chrono::seconds(30);    // a response the client takes nothing of
  platform::Duration sweepPeriod = std::chrono::seconds(1);      // how often the deadlines are looked at
};

class WebServer {
 public:
  WebServer(const HttpRouter& router, WebServerLimits limits = {});
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Listens on an IPv4 or IPv6 address ("127.0.0.1", "::1"); port 0: any
  // free port (port() tells which). False with the reason otherwise.
  bool Listen(const std::string& address, std::uint16_t port, std::string* error);
  std::uint16_t port() const { return port_; }
  void Stop();

  struct Counts {
    std::uint64_t requests = 0;  // answered by the router
    std::uint64_t errors = 0;    // answered with an error of the server's own (400, 408, 414, 431...)
    std::uint64_t refused = 0;   // turned away with 503: too many connections
  };
  const Counts& counts() const { return counts_; }
  int connections() const { return static_cast<int>(connections_.size()); }

 private:
  struct Connection;
  void OnAccept();
  void OnClient(Connection& c, unsigned events);
  void ReadRequest(Connection& c);
  void TryRequest(Connection& c);
  void Respond(Connection& c, HttpResponse response, bool keepAlive);
  void Fail(Connection& c, int status);
  void WriteSome(Connection& c);
  void FinishResponse(Connection& c);
  void Close(Connection& c);
  void Sweep();
  void Bury();

  const HttpRouter& router_;
  WebServerLimits limits_;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::unique_ptr<platform::DescriptorWatch> listenWatch_;
  std::map<std::uint64_t, std::unique_ptr<Connection>> connections_;
  // Connections closed from inside their own handler, destroyed on the
  // next turn that is not theirs.
  std::vector<std::unique_ptr<Connection>> closed_;
  std::uint64_t nextId_ = 1;
  platform::EventToken sweep_ = 0;
  Counts counts_;
};

}  // namespace corvane::tools::am

/*
 * Carries HTTP connections through a small state machine driven by socket events. OnAccept creates
 * each connection in kReading; ReadRequest gathers bytes until TryRequest can cut out one whole
 * request and route it, and Respond moves on to kMaking for stepped work or straight to kWriting.
 * FinishResponse then returns to kReading, or to kLingering when the connection is to end. Each
 * phase sets its own watch direction and deadline, and Sweep acts on deadlines that have passed.
 * Close only parks a connection in closed_, because its handler may still be running; Bury frees
 * it later, from OnAccept or Sweep.
 */
#include "tools/answering_machine/web_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvane::tools::am {

namespace pf = corvane::platform;
using namespace std::chrono_literals;

namespace {

// The answer to a client past the connection bound, sent at once on accept.
constexpr std::string_view kBusy =
    "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 57\r\nConnection: close\r\n\r\n503 Service Unavailable\nToo many connections: try again.\n";
// 57 counts the bytes after the blank line: 24 for the status text and 33 for the explanation,
// newlines included. Editing the text without the number stops the build here.
static_assert(kBusy.size() - kBusy.find("\r\n\r\n") - 4 == 57);

// How long a connection that is ending waits for the client to stop
// sending, so the kernel does not reset it before the client has read our
// last answer.
constexpr pf::Duration kLinger = 2s;
constexpr std::size_t kReadBytes = 16 * 1024;

// Gives an empty string for a family other than IPv4 or IPv6, which then does not count as local.
std::string AddressText(const sockaddr_storage& a) {
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof text);
  else if (a.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, text, sizeof text);
  return text;
}

}  // namespace

// One client's socket and all the state that must survive between loop turns. It is held by
// unique_ptr, so a reference to it stays good while Close moves it from connections_ to closed_.
struct WebServer::Connection {
  std::uint64_t id = 0;
  int fd = -1;
  std::string peer;
  bool local = false;
  std::unique_ptr<pf::DescriptorWatch> watch;

  enum Phase { kReading, kMaking, kWriting, kLingering } phase = kReading;
  std::string in;  // received and not yet taken
  bool sawBytes = false;
  pf::TimePoint deadline{};

  HttpRequest request;
  bool head = false;  // a HEAD request: no body in the answer
  HttpResponse response;
  bool keepAlive = true;
  std::string out;
  std::size_t outPos = 0;
  // Body bytes still to be read from response.source; what already sits in `out` is not counted.
  // Zero for HEAD and for a body held in memory.
  std::uint64_t sourceLeft = 0;

  ~Connection() {
    // The watch goes before the descriptor: once closed, the number can be handed to a new socket,
    // which an old watch must not observe.
    watch.reset();
    if (fd >= 0) ::close(fd);
  }
};

WebServer::WebServer(const HttpRouter& router, WebServerLimits limits) : router_(router), limits_(limits) {}

WebServer::~WebServer() { Stop(); }

bool WebServer::Listen(const std::string& address, std::uint16_t port, std::string* error) {
  sockaddr_storage sa{};
  socklen_t len = 0;
  // The text itself picks the family: IPv4 is tried first, then IPv6. Host names are not resolved,
  // so "localhost" is refused.
  if (auto* v4 = reinterpret_cast<sockaddr_in*>(&sa); inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    len = sizeof(sockaddr_in);
  } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&sa); inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    len = sizeof(sockaddr_in6);
  } else {
    *error = "not an IP address: " + address;
    return false;
  }
  const int fd = ::socket(sa.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  // Lets a restarted program bind the port again while connections of the previous run are still
  // in TIME_WAIT.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0 || ::listen(fd, 128) != 0) {
    *error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  // The port is read back from the socket, since with port 0 the kernel chose it during bind.
  sockaddr_storage bound{};
  socklen_t boundLen = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLen);
  port_ = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(bound).sin_port
                                           : reinterpret_cast<sockaddr_in6&>(bound).sin6_port);
  int err = 0;
  listenWatch_ = pf::DescriptorWatch::Create(fd, pf::kDescriptorReadable, [this](unsigned) { OnAccept(); }, &err);
  if (!listenWatch_) {
    *error = std::string("cannot watch the listening socket: ") + std::strerror(err);
    ::close(fd);
    return false;
  }
  // Until here the descriptor belongs to this function, and every failure above closes it. From
  // here Stop closes it.
  listenFd_ = fd;
  sweep_ = pf::ScheduleAfter(limits_.sweepPeriod, [this] { Sweep(); });
  return true;
}

// Can be called again, as the destructor does after an explicit Stop: each handle is reset once
// released. Both the clients' watches and the listening watch go before their sockets are closed.
void WebServer::Stop() {
  if (sweep_) pf::CancelEvent(sweep_);
  sweep_ = 0;
  connections_.clear();
  closed_.clear();
  listenWatch_.reset();
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
}

void WebServer::Bury() { closed_.clear(); }

// Takes at most acceptsPerTurn clients, so a burst of connections leaves room for other loop work.
// Parked connections are freed first, which cannot pull one from under its own handler because
// this callback belongs to the listening socket.
void WebServer::OnAccept() {
  Bury();
  for (int i = 0; i < limits_.acceptsPerTurn; ++i) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN: none left; anything else: try on the next turn
    if (static_cast<int>(connections_.size()) >= limits_.maxConnections) {
      ++counts_.refused;
      (void)!::send(fd, kBusy.data(), kBusy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      ::shutdown(fd, SHUT_WR);
      ::close(fd);
      continue;
    }
    auto c = std::make_unique<Connection>();
    c->id = nextId_++;
    c->fd = fd;
    c->peer = AddressText(peer);
    // The last form is an IPv4 loopback client as an IPv6 socket reports it. Other 127.x.x.x peers
    // are not local here.
    c->local = c->peer == "127.0.0.1" || c->peer == "::1" || c->peer == "::ffff:127.0.0.1";
    c->deadline = pf::Clock::Now() + limits_.requestTimeout;
    // The callback holds the id rather than a pointer. Ids are not reused, so an event arriving
    // after Close finds nothing in the map and does nothing.
    const std::uint64_t id = c->id;
    int err = 0;
    c->watch = pf::DescriptorWatch::Create(
        fd, pf::kDescriptorReadable,
        [this, id](unsigned events) {
          if (auto it = connections_.find(id); it != connections_.end()) OnClient(*it->second, events);
        },
        &err);
    if (!c->watch) continue;  // the connection closes as it goes
    connections_.emplace(id, std::move(c));
  }
}

void WebServer::OnClient(Connection& c, unsigned events) {
  switch (c.phase) {
    case Connection::kReading:
    case Connection::kLingering:
      if (events & pf::kDescriptorReadable) ReadRequest(c);
      break;
    case Connection::kMaking: {
      // One step of the work per turn; the answer goes out once made.
      std::unique_ptr<PendingResponse> pending = std::move(c.response.pending);
      // The work has been moved out of c.response by now, because Respond overwrites that whole
      // object. Unfinished work is put back, and the watch stays on writable to bring the next
      // step.
      HttpResponse made;
      if (pending->Step(made)) {
        Respond(c, std::move(made), c.keepAlive);
      } else {
        c.response.pending = std::move(pending);
      }
      break;
    }
    case Connection::kWriting:
      if (events & pf::kDescriptorWritable) WriteSome(c);
      break;
  }
}

void WebServer::ReadRequest(Connection& c) {
  char buf[kReadBytes];
  const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  // Zero means the client has ended its side; in kLingering that is the normal end.
  if (n <= 0) {
    Close(c);
    return;
  }
  if (c.phase == Connection::kLingering) return;  // thrown away
  if (!c.sawBytes) {
    c.sawBytes = true;
    // The first bytes can shorten the wait but never extend it. With the default limits on a kept
    // connection, bytes after 2 s of idling set the deadline at 12 s, while bytes after 10 s leave
    // it at 15 s. Later bytes do not move it, so trickling a request gains no time.
    c.deadline = std::min(c.deadline, pf::Clock::Now() + limits_.requestTimeout);
  }
  c.in.append(buf, static_cast<std::size_t>(n));
  TryRequest(c);
}

void WebServer::TryRequest(Connection& c) {
  const std::size_t end = c.in.find("\r\n\r\n");
  // No blank line yet. An unfinished first line that is too long gets 414; a finished one followed
  // by too many headers gets 431.
  if (end == std::string::npos) {
    const bool lineEnded = c.in.find("\r\n") != std::string::npos;
    if (!lineEnded && c.in.size() > kMaxRequestLine) return Fail(c, 414);
    if (c.in.size() > kMaxRequestHead) return Fail(c, lineEnded ? 431 : 414);
    return;
  }
  HttpRequest request;
  if (const int status = ParseRequestHead(std::string_view(c.in).substr(0, end), request)) return Fail(c, status);
  std::size_t bodyLength = 0;
  if (auto length = request.Header("content-length")) {
    const unsigned long long value = std::stoull(std::string(*length));
    if (value > kMaxRequestBody) return Fail(c, 413);
    bodyLength = static_cast<std::size_t>(value);
  }
  // `end` is where the blank line starts, and 4 skips it. With end = 100 and a 20-byte body, 124
  // bytes are needed. Until then nothing is taken from `in`, and the head is parsed again on the
  // next read.
  if (c.in.size() < end + 4 + bodyLength) return;  // the rest of the body is still to come
  request.body = c.in.substr(end + 4, bodyLength);
  // Takes exactly one request; bytes of a following one stay for FinishResponse to pick up.
  c.in.erase(0, end + 4 + bodyLength);
  request.peer = c.peer;
  request.peerIsLocal = c.local;
  c.head = request.method == "HEAD";
  ++counts_.requests;
  const bool keepAlive = request.KeepAlive();
  HttpResponse response = router_.Route(request);
  Respond(c, std::move(response), keepAlive);
}

// Only prepares the answer and switches the watch; sending starts on a later turn. FinishResponse
// relies on this, as it may call TryRequest and so come back here.
void WebServer::Respond(Connection& c, HttpResponse response, bool keepAlive) {
  c.keepAlive = keepAlive;
  c.deadline = pf::Clock::Now() + limits_.stallTimeout;
  if (response.pending) {
    c.response = std::move(response);
    c.phase = Connection::kMaking;
    // Writable comes at once on an idle socket: a turn for each step.
    c.watch->Change(pf::kDescriptorWritable);
    return;
  }
  c.out = ResponseHead(response, keepAlive);
  if (!c.head && !response.source) c.out += response.body;
  c.outPos = 0;
  c.sourceLeft = c.head || !response.source ? 0 : response.sourceLength;
  // Kept until the answer is finished, because WriteSome reads the body from its source. The head
  // and body above had to be built before this move.
  c.response = std::move(response);
  c.phase = Connection::kWriting;
  c.watch->Change(pf::kDescriptorWritable);
}

void WebServer::Fail(Connection& c, int status) {
  ++counts_.errors;
  c.in.clear();
  Respond(c, TextResponse(status), false);
}

void WebServer::WriteSome(Connection& c) {
  // Refills only once everything in `out` is sent. A 200-byte head with a 100000-byte source goes
  // out as 200, then 65536, then 34464 bytes at the default chunk size, with more turns if the
  // socket takes less.
  if (c.outPos == c.out.size() && c.sourceLeft > 0) {
    c.out.clear();
    c.outPos = 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(limits_.chunkBytes, c.sourceLeft));
    // The head has already gone out, so an error status can no longer be sent; ending the
    // connection is the only way to show that the body is cut short.
    if (!c.response.source->Read(c.out, want) || c.out.empty()) return Close(c);
    if (c.out.size() > want) c.out.resize(want);
    c.sourceLeft -= c.out.size();
  }
  const ssize_t n = ::send(c.fd, c.out.data() + c.outPos, c.out.size() - c.outPos, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) Close(c);
    return;
  }
  c.outPos += static_cast<std::size_t>(n);
  // Any progress renews the time, so a slow client is kept as long as it takes something within
  // each stallTimeout.
  c.deadline = pf::Clock::Now() + limits_.stallTimeout;
  if (c.outPos == c.out.size() && c.sourceLeft == 0) FinishResponse(c);
}

void WebServer::FinishResponse(Connection& c) {
  c.response = HttpResponse{};
  c.out.clear();
  c.outPos = 0;
  if (!c.keepAlive) {
    // Ends our side, then reads what the client still sends for a little
    // while, so our answer is not lost to a reset.
    ::shutdown(c.fd, SHUT_WR);
    c.phase = Connection::kLingering;
    c.deadline = pf::Clock::Now() + kLinger;
    c.watch->Change(pf::kDescriptorReadable);
    return;
  }
  c.phase = Connection::kReading;
  c.sawBytes = !c.in.empty();
  c.deadline = pf::Clock::Now() + (c.sawBytes ? limits_.requestTimeout : limits_.idleTimeout);
  c.watch->Change(pf::kDescriptorReadable);
  if (!c.in.empty()) TryRequest(c);  // a request sent behind the last one
}

// Silences the watch and parks the connection instead of destroying it, since callers up the stack
// still hold `c`. A second call finds no entry and returns.
void WebServer::Close(Connection& c) {
  auto it = connections_.find(c.id);
  if (it == connections_.end()) return;
  it->second->watch->Change(0);
  closed_.push_back(std::move(it->second));
  connections_.erase(it);
}

void WebServer::Sweep() {
  Bury();
  const pf::TimePoint now = pf::Clock::Now();
  // Ids are gathered first because Close erases from connections_, which would break the loop over
  // it.
  std::vector<std::uint64_t> late;
  for (const auto& [id, c] : connections_)
    if (now >= c->deadline) late.push_back(id);
  for (std::uint64_t id : late) {
    auto it = connections_.find(id);
    if (it == connections_.end()) continue;
    Connection& c = *it->second;
    if (c.phase == Connection::kReading && c.sawBytes)
      Fail(c, 408);  // a request begun and never finished
    else
      Close(c);  // idle, lingering long enough, or a client that takes nothing
  }
  Bury();
  // Each run schedules the next, and the new token replaces the old one so that Stop can cancel
  // it.
  sweep_ = pf::ScheduleAfter(limits_.sweepPeriod, [this] { Sweep(); });
}

}  // namespace corvane::tools::am

// The web server on the test's own loop, with clients on 127.0.0.1 that
// never block it: requests sent together are answered in order on one
// connection, a large body goes out as the client takes it, and clients
// that stall, stay silent or never finish a request are let go in time.
#include "tools/answering_machine/web_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "corvane/platform/descriptor_watch.h"
#include "corvane/platform/message_loop.h"
#include "support/platform_fixture.h"

namespace corvane::tools::am {
namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;

constexpr std::uint64_t kBigBytes = 4 << 20;

// Bytes 0, 1, ... 250, 0, 1...: any byte out of place shows.
class CountingSource final : public BodySource {
 public:
  bool Read(std::string& out, std::size_t max) override {
    for (std::size_t i = 0; i < max; ++i) out.push_back(static_cast<char>(at_++ % 251));
    return true;
  }

 private:
  std::uint64_t at_ = 0;
};

// A client socket watched from the loop like the server's own, so the
// loop wakes for what the server sends.
class Client {
 public:
  explicit Client(std::uint16_t port, bool reads = true) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes a connection on loopback from the backlog.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
    EXPECT_TRUE(connected_);
    int err = 0;
    if (reads)
      watch_ = pf::DescriptorWatch::Create(fd_, pf::kDescriptorReadable, [this](unsigned) { closed_ |= Drain(); }, &err);
  }
  ~Client() {
    watch_.reset();
    ::close(fd_);
  }
  void Send(const std::string& data) {
    ASSERT_EQ(::send(fd_, data.data(), data.size(), MSG_NOSIGNAL), static_cast<ssize_t>(data.size()));
  }
  bool WaitClosed(pf::Duration limit) {
    const bool closed = pf::RunUntil([&] { return closed_; }, limit);
    if (closed && watch_) watch_->Change(0);
    return closed;
  }
  std::string got;

 private:
  // Reads what has come; true once the server has closed.
  bool Drain() {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n > 0) {
        got.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
  }
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::unique_ptr<pf::DescriptorWatch> watch_;
};

class WebServerTest : public corvane::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    pf::Clock::UseRealTime();
    router.Add("GET", "/a", [](const HttpRequest&, std::string_view) { return TextResponse(200, "alpha"); });
    router.Add("GET", "/b", [](const HttpRequest&, std::string_view) { return TextResponse(200, "beta"); });
    for (const auto& [path, length] : {std::pair{"/big", kBigBytes}, std::pair{"/endless", std::uint64_t{1} << 40}})
      router.Add("GET", path, [length](const HttpRequest&, std::string_view) {
        HttpResponse r;
        r.source = std::make_unique<CountingSource>();
        r.sourceLength = length;
        return r;
      });
  }
  void Start(WebServerLimits limits) {
    server = std::make_unique<WebServer>(router, limits);
    std::string why;
    ASSERT_TRUE(server->Listen("127.0.0.1", 0, &why)) << why;
  }
  void TearDown() override {
    server.reset();
    PlatformTest::TearDown();
  }
  static WebServerLimits Quick() {
    WebServerLimits l;
    l.requestTimeout = l.idleTimeout = l.stallTimeout = 300ms;
    l.sweepPeriod = 50ms;
    return l;
  }
  HttpRouter router;
  std::unique_ptr<WebServer> server;
};

TEST_F(WebServerTest, RequestsSentTogetherAreAnsweredInOrderOnOneConnection) {
  Start({});
  Client c(server->port());
  c.Send("GET /a HTTP/1.1\r\nHost: x\r\n\r\nHEAD /b HTTP/1.1\r\nHost: x\r\n\r\n"
         "GET /b HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(c.WaitClosed(2s)) << c.got;
  const std::size_t a = c.got.find("200 OK\nalpha\n");
  const std::size_t head = c.got.find("Content-Length: 12\r\nX-Content-Type-Options: nosniff\r\nConnection: keep-alive\r\n\r\nHTTP/1.1");
  const std::size_t b = c.got.find("200 OK\nbeta\n");
  EXPECT_NE(a, std::string::npos) << c.got;
  EXPECT_NE(head, std::string::npos) << "the HEAD answer has the length and no body:\n" << c.got;
  EXPECT_LT(a, head);
  EXPECT_LT(head, b);
  EXPECT_NE(c.got.find("Connection: close\r\n\r\n200 OK\nbeta\n", b > 40 ? b - 40 : 0), std::string::npos)
      << "the last answer says the connection closes";
  EXPECT_EQ(server->counts().requests, 3u);
}

TEST_F(WebServerTest, ALargeBodyGoesOutWholeAndAClientThatStopsTakingItIsDropped) {
  Start(Quick());
  {
    Client reader(server->port());
    reader.Send("GET /big HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(reader.WaitClosed(10s));
    const std::size_t body = reader.got.find("\r\n\r\n") + 4;
    ASSERT_EQ(reader.got.size() - body, kBigBytes);
    bool inOrder = true;
    for (std::uint64_t i = 0; i < kBigBytes; ++i) inOrder &= reader.got[body + i] == static_cast<char>(i % 251);
    EXPECT_TRUE(inOrder);
  }
  // The server waits for the reader to hang up before it lets go.
  ASSERT_TRUE(pf::RunUntil([&] { return server->connections() == 0; }, 2s));

  Client staller(server->port(), /*reads=*/false);
  staller.Send("GET /endless HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(pf::RunUntil([&] { return server->connections() == 1; }, 2s));
  // It takes nothing of a body that never ends: once the socket's buffers
  // are full the server lets it go.
  EXPECT_TRUE(pf::RunUntil([&] { return server->connections() == 0; }, 5s));
}

TEST_F(WebServerTest, SilentAndUnfinishedRequestsAreLetGoInTime) {
  Start(Quick());
  Client silent(server->port());
  Client unfinished(server->port());
  unfinished.Send("GET /a HTTP/1.1\r\nHost: x\r\nX-Slow: ");
  ASSERT_TRUE(silent.WaitClosed(3s));
  EXPECT_EQ(silent.got, "");
  ASSERT_TRUE(unfinished.WaitClosed(3s));
  EXPECT_EQ(unfinished.got.rfind("HTTP/1.1 408 Request Timeout\r\n", 0), 0u) << unfinished.got;
  EXPECT_EQ(server->counts().requests, 0u);
  EXPECT_EQ(server->counts().errors, 1u);
}

TEST_F(WebServerTest, ClientsPastTheBoundAreTurnedAwayAtOnce) {
  WebServerLimits limits;
  limits.maxConnections = 2;
  Start(limits);
  Client one(server->port()), two(server->port());
  ASSERT_TRUE(pf::RunUntil([&] { return server->connections() == 2; }, 2s));
  Client three(server->port());
  ASSERT_TRUE(three.WaitClosed(2s));
  EXPECT_EQ(three.got.rfind("HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\n", 0), 0u) << three.got;
  EXPECT_EQ(server->counts().refused, 1u);
  // The two held are still served.
  one.Send("GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(one.WaitClosed(2s));
  EXPECT_NE(one.got.find("alpha"), std::string::npos);
}

}  // namespace
}  // namespace corvane::tools::am

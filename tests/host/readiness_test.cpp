// The notification datagram: to a socket by path or by abstract name, and
// nothing at all without a usable NOTIFY_SOCKET.
#include "tools/answering_machine/readiness.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace corvane::tools::am {
namespace {

class Readiness : public ::testing::Test {
 protected:
  void TearDown() override {
    ::unsetenv("NOTIFY_SOCKET");
    if (fd_ >= 0) ::close(fd_);
    std::filesystem::remove(path_);
  }
  // A manager's socket at `name` ('@' first: abstract).
  void Listen(const std::string& name) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd_, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, name.data(), name.size());
    if (name[0] == '@') a.sun_path[0] = '\0';
    ASSERT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())), 0)
        << std::strerror(errno);
    ASSERT_EQ(::setenv("NOTIFY_SOCKET", name.c_str(), 1), 0);
  }
  std::string Received() {
    char buf[256];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }
  int fd_ = -1;
  std::string path_ = (std::filesystem::temp_directory_path() / ("corvane-notify-" + std::to_string(::getpid()))).string();
};

TEST_F(Readiness, ReachesASocketByPath) {
  Listen(path_);
  EXPECT_TRUE(NotifyServiceManager("READY=1\nSTATUS=up"));
  EXPECT_EQ(Received(), "READY=1\nSTATUS=up");
}

TEST_F(Readiness, ReachesAnAbstractSocket) {
  Listen("@corvane-notify-" + std::to_string(::getpid()));
  EXPECT_TRUE(NotifyServiceManager("STOPPING=1"));
  EXPECT_EQ(Received(), "STOPPING=1");
}

TEST_F(Readiness, SendsNothingWithoutAUsableSocket) {
  ::unsetenv("NOTIFY_SOCKET");
  EXPECT_FALSE(NotifyServiceManager("READY=1"));
  for (const char* bad : {"", "relative/path", "@", "/no/such/socket"}) {
    ::setenv("NOTIFY_SOCKET", bad, 1);
    EXPECT_FALSE(NotifyServiceManager("READY=1")) << bad;
  }
}

}  // namespace
}  // namespace corvane::tools::am

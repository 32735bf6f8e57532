/*
 * Opens a nonblocking loopback socket and learns its port, so that a test can put it in a request
 * and poll for answers between turns of the loop.
 */
#include "tests/sip/udp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::testing {

namespace {

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

UdpPeer::UdpPeer() {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  // Binding to port 0 made the kernel choose, and only this call tells which port it was.
  getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
}

UdpPeer::~UdpPeer() {
  if (fd_ >= 0) close(fd_);
}

void UdpPeer::SendTo(std::uint16_t port, const void* bytes, std::size_t size) {
  const sockaddr_in a = Loopback(port);
  sendto(fd_, bytes, size, 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

bool UdpPeer::Receive(std::string& out) {
  char buf[4096];
  const ssize_t n = recv(fd_, buf, sizeof buf, 0);
  // Covers an empty queue as well as an empty datagram, and leaves `out` as it was. Datagrams over
  // 4096 bytes arrive cut to that size.
  if (n <= 0) return false;
  out.assign(buf, static_cast<std::size_t>(n));
  return true;
}

bool UdpPeer::Receive(std::vector<std::uint8_t>& out) {
  std::string bytes;
  if (!Receive(bytes)) return false;
  out.assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace corvane::testing

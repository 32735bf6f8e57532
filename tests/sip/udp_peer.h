// A plain UDP socket on 127.0.0.1, on a port the kernel picks, for tests
// that speak to a line's sockets directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::testing {

class UdpPeer {
 public:
  UdpPeer();
  ~UdpPeer();
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  std::uint16_t port() const { return port_; }
  void SendTo(std::uint16_t port, const void* bytes, std::size_t size);
  void SendTo(std::uint16_t port, std::string_view text) { SendTo(port, text.data(), text.size()); }
  void SendTo(std::uint16_t port, const std::vector<std::uint8_t>& bytes) { SendTo(port, bytes.data(), bytes.size()); }
  // The next datagram, if one has arrived.
  bool Receive(std::string& out);
  bool Receive(std::vector<std::uint8_t>& out);

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace corvane::testing

#include "platform/sip/line_addresses.h"

#include <arpa/inet.h>

namespace corvane::platform::sip {

bool IsNumericAddress(const std::string& address) {
  in_addr a4{};
  in6_addr a6{};
  return inet_pton(AF_INET, address.c_str(), &a4) == 1 || inet_pton(AF_INET6, address.c_str(), &a6) == 1;
}

bool IsAnyAddress(const std::string& address) {
  in_addr a4{};
  in6_addr a6{};
  if (inet_pton(AF_INET, address.c_str(), &a4) == 1) return a4.s_addr == htonl(INADDR_ANY);
  return inet_pton(AF_INET6, address.c_str(), &a6) == 1 && IN6_IS_ADDR_UNSPECIFIED(&a6);
}

std::string AdvertisedAddressOf(const SipAccountConfig& account) {
  if (!account.advertisedAddress.empty())
    return IsNumericAddress(account.advertisedAddress) && !IsAnyAddress(account.advertisedAddress)
               ? account.advertisedAddress
               : std::string();
  return IsNumericAddress(account.address) && !IsAnyAddress(account.address) ? account.address : std::string();
}

unsigned EvenPortCount(std::uint16_t low, std::uint16_t high) {
  const unsigned first = low + (low & 1u);
  return first > high ? 0 : (high - first) / 2 + 1;
}

std::uint16_t EvenPort(std::uint16_t low, unsigned n) {
  return static_cast<std::uint16_t>(low + (low & 1u) + 2 * n);
}

std::string HostPort(const std::string& host, std::uint16_t port) {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string ContactUri(const std::string& user, const std::string& host, std::uint16_t port,
                       SipTransport transport) {
  const char* param = transport == SipTransport::kTcp   ? ";transport=tcp"
                      : transport == SipTransport::kTls ? ";transport=tls"
                                                        : "";
  return "sip:" + user + "@" + HostPort(host, port) + param;
}

}  // namespace corvane::platform::sip

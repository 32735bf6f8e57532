/*
 * Settles which addresses and ports a SIP line uses and writes them into its URIs and messages,
 * working on text and numbers alone and keeping no state. The address tests decide what may be
 * advertised, and HostPort gives ContactUri its brackets around IPv6 hosts. WithContactHost edits
 * a copy of a finished message and leaves its body alone, so a Content-Length stays right.
 */
#include "platform/sip/line_addresses.h"

#include <arpa/inet.h>

namespace corvane::platform::sip {

bool IsNumericAddress(const std::string& address) {
  in_addr a4{};
  in6_addr a6{};
  return inet_pton(AF_INET, address.c_str(), &a4) == 1 || inet_pton(AF_INET6, address.c_str(), &a6) == 1;
}

// Text that is no address at all gives false too, so a caller in need of a usable one must also
// ask IsNumericAddress.
bool IsAnyAddress(const std::string& address) {
  in_addr a4{};
  in6_addr a6{};
  if (inet_pton(AF_INET, address.c_str(), &a4) == 1) return a4.s_addr == htonl(INADDR_ANY);
  return inet_pton(AF_INET6, address.c_str(), &a6) == 1 && IN6_IS_ADDR_UNSPECIFIED(&a6);
}

// An advertised address that is set but unusable gives an empty result; the bound one is not tried
// instead.
std::string AdvertisedAddressOf(const SipAccountConfig& account) {
  if (!account.advertisedAddress.empty())
    return IsNumericAddress(account.advertisedAddress) && !IsAnyAddress(account.advertisedAddress)
               ? account.advertisedAddress
               : std::string();
  return IsNumericAddress(account.address) && !IsAnyAddress(account.address) ? account.address : std::string();
}

unsigned EvenPortCount(std::uint16_t low, std::uint16_t high) {
  // Unsigned, so an odd low of 65535 becomes 65536 and the range counts as empty. 10001 to 10010
  // gives 10002 and (10010 - 10002) / 2 + 1 = 5 ports.
  const unsigned first = low + (low & 1u);
  return first > high ? 0 : (high - first) / 2 + 1;
}

// n counts from 0 and must stay below EvenPortCount: from 10001, n = 4 gives 10010.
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

std::string WithContactHost(std::string_view message, const std::string& host) {
  std::string out(message);
  const std::size_t head = message.find("\r\n\r\n");
  std::size_t at = message.find("\r\nContact:");
  if (at == std::string_view::npos || at >= head) return out;
  const std::size_t lineEnd = message.find("\r\n", at + 2);
  const std::size_t open = message.find('<', at);
  const std::size_t close = message.find('>', open);
  // The bracket searches may run on into later headers, so close is held against the end of this
  // line.
  if (open == std::string_view::npos || close == std::string_view::npos || close > lineEnd) return out;
  const std::size_t atSign = message.find('@', open);
  if (atSign == std::string_view::npos || atSign > close) return out;
  std::size_t hostEnd = atSign + 1;
  if (hostEnd < close && message[hostEnd] == '[') {
    hostEnd = message.find(']', hostEnd);
    if (hostEnd == std::string_view::npos || hostEnd > close) return out;
    ++hostEnd;
  } else {
    // Stops at the closing bracket at the latest, which was found above.
    hostEnd = message.find_first_of(":;>", hostEnd);
  }
  out.replace(atSign + 1, hostEnd - atSign - 1, host.find(':') != std::string::npos ? "[" + host + "]" : host);
  return out;
}

}  // namespace corvane::platform::sip

/*
 * Splits the text into host and port, checks the host with inet_pton and the port by hand, and
 * writes the outputs only when both pass, so a false return leaves them untouched.
 */
#include "tools/answering_machine/listen_address.h"

#include <arpa/inet.h>

#include <cstdlib>

namespace corvane::tools::am {

// "ADDR:PORT" or "[V6ADDR]:PORT" with a numeric address.
bool SplitListenAddress(const std::string& text, std::string& address, std::uint16_t& port) {
  std::string host, portText;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    // For "[::1]:5060" close is 4, so the host is "::1" and the port starts at 6.
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    host = text.substr(1, close - 1);
    portText = text.substr(close + 2);
    in6_addr a6{};
    if (inet_pton(AF_INET6, host.c_str(), &a6) != 1) return false;
  } else {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    host = text.substr(0, colon);
    portText = text.substr(colon + 1);
    in_addr a4{};
    if (inet_pton(AF_INET, host.c_str(), &a4) != 1) return false;
  }
  // Digits only, as strtol would also take signs and spaces; five at most keep the value within a
  // long, and 0 passes.
  if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const long p = std::strtol(portText.c_str(), nullptr, 10);
  if (p > 65535) return false;
  address = host;
  port = static_cast<std::uint16_t>(p);
  return true;
}

}  // namespace corvane::tools::am

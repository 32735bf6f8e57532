// The addresses and ports a SIP line is set up with: what it binds, what it
// tells peers, and which ports its calls' RTP may take.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "corvane/platform/sip_line.h"

namespace corvane::platform::sip {

// A numeric IPv4 or IPv6 address, and whether it means all interfaces.
bool IsNumericAddress(const std::string& address);
bool IsAnyAddress(const std::string& address);

// The address the account gives peers: its advertised one, else the one it
// binds when that is a single address; empty when it has none to give.
std::string AdvertisedAddressOf(const SipAccountConfig& account);

// The even ports of [low, high], which RTP takes, and the n-th of them.
unsigned EvenPortCount(std::uint16_t low, std::uint16_t high);
std::uint16_t EvenPort(std::uint16_t low, unsigned n);

// host:port with an IPv6 host in brackets.
std::string HostPort(const std::string& host, std::uint16_t port);
// The line's Contact URI: sip:user@host:port, with ;transport= for the
// stream transports.
std::string ContactUri(const std::string& user, const std::string& host, std::uint16_t port,
                       SipTransport transport);
// The SIP message `message` with the host of its (first) Contact URI
// replaced by `host` (an IPv6 one put in brackets), the user, port and
// parameters kept: the stack names the bound address there. Unchanged
// without a Contact of that form.
std::string WithContactHost(std::string_view message, const std::string& host);

}  // namespace corvane::platform::sip

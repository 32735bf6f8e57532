// A TLS client for tests of a line's TLS transport: one request over one
// connection to 127.0.0.1, from a thread of its own so the line's loop
// keeps running on the test's thread.
#pragma once

#include <cstdint>
#include <future>
#include <string>

namespace corvane::testing {

struct TlsOutcome {
  bool serverVerified = false;  // the line's certificate checked against the CA
  std::string response;         // what came back (empty: nothing, the connection refused)
  std::string error;            // OpenSSL's word on what failed
};

// Connects to 127.0.0.1:`port`, verifies the server against `caFile`,
// presents `certificate` and `key` when both are given, sends `request`
// and reads one response, for at most three seconds in all.
std::future<TlsOutcome> ExchangeOverTls(std::uint16_t port, const std::string& caFile,
                                        const std::string& certificate, const std::string& key,
                                        const std::string& request);

// An OPTIONS request as sent over TLS to a line on `port`.
std::string OptionsOverTls(std::uint16_t port, const std::string& callId);

}  // namespace corvane::testing

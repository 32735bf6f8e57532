/*
 * Runs one TLS request and response over a blocking socket, on a thread of its own. The exchange
 * sets up trust and the optional client certificate, connects, performs the handshake, writes once
 * and reads once. Each step runs only if the one before it worked, and the result is returned by
 * value through a future.
 */
#include "tests/sip/tls_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace corvane::testing {

namespace {

// Takes the oldest entry from OpenSSL's error queue, which is kept per thread, so it must run on
// the thread that made the failing call.
std::string LastError() {
  char buf[256] = {};
  ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
  return buf;
}

TlsOutcome Exchange(std::uint16_t port, const std::string& caFile, const std::string& certificate,
                    const std::string& key, const std::string& request) {
  TlsOutcome out;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return out;
  // With this mode the handshake itself fails when the server's certificate does not lead to the
  // given CA.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // An empty `certificate` skips both client files, and the client then presents none.
  if (SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) != 1 ||
      (!certificate.empty() && (SSL_CTX_use_certificate_file(ctx, certificate.c_str(), SSL_FILETYPE_PEM) != 1 ||
                                SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1))) {
    out.error = LastError();
    SSL_CTX_free(ctx);
    return out;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Every wait of the exchange is bounded.
  const timeval limit{3, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  // Set before `connect`, because on Linux the send timeout limits that call too.
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  SSL* ssl = SSL_new(ctx);
  if (fd >= 0 && ssl && connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    SSL_set_fd(ssl, fd);
    // Has to precede `SSL_connect`, since the name is checked as part of the handshake's
    // verification.
    SSL_set1_host(ssl, "127.0.0.1");
    if (SSL_connect(ssl) == 1) {
      out.serverVerified = SSL_get_verify_result(ssl) == X509_V_OK;
      if (SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0) {
        char buf[4096];
        // In TLS 1.3 the client's handshake can finish before the server has judged the client's
        // certificate, so a refusal may first show here as a failed read.
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n > 0) out.response.assign(buf, static_cast<std::size_t>(n));
      }
    }
    if (out.response.empty()) out.error = LastError();
  }
  if (ssl) SSL_free(ssl);
  // `SSL_set_fd` does not pass on ownership of the socket, so freeing `ssl` leaves it open.
  if (fd >= 0) close(fd);
  SSL_CTX_free(ctx);
  return out;
}

}  // namespace

std::future<TlsOutcome> ExchangeOverTls(std::uint16_t port, const std::string& caFile,
                                        const std::string& certificate, const std::string& key,
                                        const std::string& request) {
  // The arguments are copied for the new thread, so the caller's strings may go away. The future
  // must be kept while the loop runs: its destructor waits for the exchange to end.
  return std::async(std::launch::async, Exchange, port, caFile, certificate, key, request);
}

// A `callId` of "a1" gives branch `z9hG4bK-a1` and tag `t-a1`. Nothing here listens on the port in
// Via, as the response comes back over the same connection.
std::string OptionsOverTls(std::uint16_t port, const std::string& callId) {
  const std::string line = "127.0.0.1:" + std::to_string(port);
  return "OPTIONS sip:corvane@" + line + ";transport=tls SIP/2.0\r\n" +
         "Via: SIP/2.0/TLS 127.0.0.1:5999;branch=z9hG4bK-" + callId + "\r\n" +
         "From: <sip:tester@127.0.0.1>;tag=t-" + callId + "\r\n" + "To: <sip:corvane@" + line + ">\r\n" +
         "Call-ID: " + callId + "\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
}

}  // namespace corvane::testing

// The transport a SIP line listens on, added to the SIP stack: UDP, TCP,
// or TLS with the line's certificate and, when a CA file is given, peers
// that must present a certificate it signed.
#pragma once

#include <string>

#include "corvane/platform/sip_line.h"

struct sip;
struct sa;
struct tls;

namespace corvane::platform::sip {

struct TransportConfig {
  SipTransport transport = SipTransport::kUdp;
  // TLS: our certificate (PEM, chain first) and its private key (PEM),
  // each from its own file; the key is read into memory only while the
  // context takes it, then wiped.
  std::string certificateFile;
  std::string keyFile;
  // With one: a TLS peer, client or server, must present a certificate
  // this CA (PEM) signed, or the handshake fails.
  std::string caFile;
};

// Adds the transport on `laddr` to `stack`, bound to each address of this
// host's interfaces (those up when the line starts) when `laddr` is all
// interfaces, all on one port: 0 or an errno value (EINVAL for
// TLS without certificate or key, EACCES for files that cannot be read or
// do not hold what they should). A TLS context is left in `*context` for
// the caller to release after the stack.
int AddTransport(struct ::sip* stack, const TransportConfig& config, const struct ::sa& laddr,
                 struct ::tls** context);

}  // namespace corvane::platform::sip

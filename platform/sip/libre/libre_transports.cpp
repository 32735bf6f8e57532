#include "platform/sip/libre/libre_transports.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <vector>

#include <openssl/ssl.h>

#include <re.h>

namespace corvane::platform::sip {

namespace {

bool ReadWhole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad() && !out.empty();
}

void Wipe(std::string& secret) {
  if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

// The stack's TLS context is an OpenSSL one, which it keeps as the first
// member of its context and lets no one set a verifying callback on: its
// own way of asking for a client certificate takes any. Peer verification
// is set here on the OpenSSL context itself.
SSL_CTX* OpenSslContext(struct ::tls* context) { return *reinterpret_cast<SSL_CTX**>(context); }

int MakeTlsContext(const TransportConfig& config, struct ::tls** out) {
  if (config.certificateFile.empty() || config.keyFile.empty()) return EINVAL;
  std::string certificate, key;
  if (!ReadWhole(config.certificateFile, certificate)) return EACCES;
  if (!ReadWhole(config.keyFile, key)) {
    Wipe(key);
    return EACCES;
  }
  struct ::tls* context = nullptr;
  int err = tls_alloc(&context, TLS_METHOD_SSLV23, nullptr, nullptr);
  if (!err && tls_set_certificate_pem(context, certificate.data(), certificate.size(), key.data(), key.size()))
    err = EACCES;
  Wipe(key);
  if (!err && !config.caFile.empty()) {
    if (tls_add_ca(context, config.caFile.c_str()) != 0) {
      err = EACCES;
    } else {
      // OpenSSL's own chain check against the CA; the handshake fails
      // without a certificate it accepts.
      SSL_CTX_set_verify(OpenSslContext(context), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
  }
  if (err) {
    mem_deref(context);
    return err;
  }
  *out = context;
  return 0;
}

// The addresses of this host's interfaces of `family` that are up,
// loopback first; IPv6 link-local ones, which need an interface to be
// reached by, are left out.
std::vector<sa> InterfaceAddresses(int family) {
  std::vector<sa> out;
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return out;
  for (const ifaddrs* i = all; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != family || !(i->ifa_flags & IFF_UP)) continue;
    sa a{};
    if (sa_set_sa(&a, i->ifa_addr) != 0) continue;
    if (family == AF_INET6 && sa_is_linklocal(&a)) continue;
    if (std::any_of(out.begin(), out.end(), [&](const sa& b) { return sa_cmp(&a, &b, SA_ADDR); })) continue;
    out.push_back(a);
  }
  freeifaddrs(all);
  std::stable_partition(out.begin(), out.end(), [](const sa& a) { return sa_is_loopback(&a); });
  return out;
}

int AddOne(struct ::sip* stack, const TransportConfig& config, const sa& laddr, struct ::tls* context) {
  switch (config.transport) {
    case SipTransport::kUdp:
      return sip_transp_add(stack, SIP_TRANSP_UDP, &laddr);
    case SipTransport::kTcp:
      return sip_transp_add(stack, SIP_TRANSP_TCP, &laddr);
    case SipTransport::kTls:
      return sip_transp_add(stack, SIP_TRANSP_TLS, &laddr, context);
  }
  return EINVAL;
}

enum sip_transp StackTransport(SipTransport t) {
  return t == SipTransport::kTcp ? SIP_TRANSP_TCP : t == SipTransport::kTls ? SIP_TRANSP_TLS : SIP_TRANSP_UDP;
}

}  // namespace

int AddTransport(struct ::sip* stack, const TransportConfig& config, const struct ::sa& laddr,
                 struct ::tls** context) {
  if (config.transport == SipTransport::kTls)
    if (int err = MakeTlsContext(config, context)) return err;
  if (!sa_is_any(&laddr)) return AddOne(stack, config, laddr, *context);
  // The stack binds single addresses only: all interfaces are each of
  // them, on one port (the first one's, when any free port will do).
  const std::vector<sa> addresses = InterfaceAddresses(sa_af(&laddr));
  if (addresses.empty()) return EADDRNOTAVAIL;
  std::uint16_t port = sa_port(&laddr);
  for (sa a : addresses) {
    sa_set_port(&a, port);
    if (int err = AddOne(stack, config, a, *context)) return err;
    if (port == 0) {
      sa bound{};
      if (int err = sip_transp_laddr(stack, &bound, StackTransport(config.transport), nullptr)) return err;
      port = sa_port(&bound);
    }
  }
  return 0;
}

}  // namespace corvane::platform::sip

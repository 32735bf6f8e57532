#include "platform/sip/libre/libre_srtp.h"

#include <string.h>
#include <sys/random.h>

#include <cerrno>

#include <re.h>

namespace corvane::platform::sip {

namespace {

// Below the RTP code, which stays at the socket's top.
constexpr int kLayer = -10;

enum srtp_suite StackSuite(CryptoSuite s) {
  return s == CryptoSuite::kAesCm128HmacSha1_32 ? SRTP_AES_CM_128_HMAC_SHA1_32 : SRTP_AES_CM_128_HMAC_SHA1_80;
}

// Whether the datagram at mb's position is RTCP (payload types 72-76 with
// the marker bit: 200-204), which the layer does not touch.
bool IsRtcp(const mbuf* mb) {
  if (mbuf_get_left(mb) < 2) return false;
  const std::uint8_t pt = mbuf_buf(mb)[1];
  return pt >= 200 && pt <= 204;
}

class LibreSrtp final : public SrtpLayer {
 public:
  int Start(udp_sock* socket, udp_sock* rtcpSocket, CryptoSuite sendSuite, const MasterKeySalt& sendKey,
            CryptoSuite receiveSuite, const MasterKeySalt& receiveKey) {
    if (int err = srtp_alloc(&send_, StackSuite(sendSuite), sendKey.data(), sendKey.size(), 0)) return err;
    if (int err = srtp_alloc(&receive_, StackSuite(receiveSuite), receiveKey.data(), receiveKey.size(), 0))
      return err;
    if (rtcpSocket)
      if (int err = udp_register_helper(&rtcpHelper_, rtcpSocket, kLayer, &LibreSrtp::OnSendRtcp,
                                        &LibreSrtp::OnReceiveRtcp, this))
        return err;
    return udp_register_helper(&helper_, socket, kLayer, &LibreSrtp::OnSend, &LibreSrtp::OnReceive, this);
  }
  ~LibreSrtp() override {
    mem_deref(helper_);
    mem_deref(rtcpHelper_);
    mem_deref(send_);
    mem_deref(receive_);
  }

  bool Unprotect(mbuf* mb) override {
    if (IsRtcp(mb)) return true;
    if (srtp_decrypt(receive_, mb) == 0) return true;
    ++rejected_;
    return false;
  }
  unsigned long Rejected() const override { return rejected_; }

 private:
  static bool OnSend(int* err, sa*, mbuf* mb, void* arg) {
    auto* self = static_cast<LibreSrtp*>(arg);
    if (!IsRtcp(mb)) *err = srtp_encrypt(self->send_, mb);
    return false;  // sent on, or the error stops it
  }
  // True drops the packet.
  static bool OnReceive(sa*, mbuf* mb, void* arg) { return !static_cast<LibreSrtp*>(arg)->Unprotect(mb); }
  static bool OnSendRtcp(int* err, sa*, mbuf* mb, void* arg) {
    *err = srtcp_encrypt(static_cast<LibreSrtp*>(arg)->send_, mb);
    return false;
  }
  // Reports that do not authenticate are dropped, and left out of the RTP
  // figures: a caller may send one in the clear as its call starts
  // (baresip sends a short APP packet then).
  static bool OnReceiveRtcp(sa*, mbuf* mb, void* arg) {
    return srtcp_decrypt(static_cast<LibreSrtp*>(arg)->receive_, mb) != 0;
  }

  struct srtp* send_ = nullptr;
  struct srtp* receive_ = nullptr;
  udp_helper* helper_ = nullptr;
  udp_helper* rtcpHelper_ = nullptr;
  unsigned long rejected_ = 0;
};

}  // namespace

SrtpLayer::~SrtpLayer() = default;

std::unique_ptr<SrtpLayer> SrtpLayer::Attach(udp_sock* socket, udp_sock* rtcpSocket, CryptoSuite sendSuite,
                                             const MasterKeySalt& sendKey, CryptoSuite receiveSuite,
                                             const MasterKeySalt& receiveKey, int& err) {
  auto layer = std::make_unique<LibreSrtp>();
  err = layer->Start(socket, rtcpSocket, sendSuite, sendKey, receiveSuite, receiveKey);
  if (err) return nullptr;
  return layer;
}

bool NewMasterKey(MasterKeySalt& key) {
  std::size_t have = 0;
  // getrandom gives up to 256 bytes whole once the pool is ready; a signal
  // may cut it short, so it is asked again, a bounded number of times.
  for (int tries = 0; tries < 8 && have < key.size(); ++tries) {
    const ssize_t n = getrandom(key.data() + have, key.size() - have, 0);
    if (n > 0) have += static_cast<std::size_t>(n);
    else if (errno != EINTR) break;
  }
  if (have == key.size()) return true;
  explicit_bzero(key.data(), key.size());
  return false;
}

}  // namespace corvane::platform::sip

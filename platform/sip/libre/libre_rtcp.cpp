#include "platform/sip/libre/libre_rtcp.h"

#include <cerrno>

#include <re.h>

// The stack's own bookkeeping of a received RTP packet, which its socket
// does for each one it reads, and of a sent one, which its send does: a
// polled socket is read past it, and a plain call's audio sent past it, so
// the call does them itself. Not in the stack's public header; libre 1.1's
// signatures.
extern "C" {
struct rtcp_sess;
struct rtcp_sess* rtp_rtcp_sess(const struct rtp_sock* rs);
void rtcp_sess_rx_rtp(struct rtcp_sess* sess, uint16_t seq, uint32_t ts, uint32_t ssrc, size_t payload_size,
                      const struct sa* peer);
void rtcp_sess_tx_rtp(struct rtcp_sess* sess, uint32_t ts, size_t payload_size);
}

namespace corvane::platform::sip {

namespace {

// Above the SRTCP layer (which is below the session at -10).
constexpr int kLayer = 0;

class LibreRtcp final : public RtcpWatch {
 public:
  int Start(struct rtp_sock* rtp, std::uint32_t rate) {
    rtp_ = rtp;
    auto* socket = static_cast<udp_sock*>(rtcp_sock(rtp));
    if (!socket) return EINVAL;
    rtcp_set_srate(rtp, rate, rate);
    // A name of its own for each call, as RFC 7022 has it: no address shown.
    (void)re_snprintf(cname_, sizeof cname_, "%08x%08x@corvane", rand_u32(), rand_u32());
    return udp_register_helper(&helper_, socket, kLayer, &LibreRtcp::OnSend, &LibreRtcp::OnReceive, this);
  }
  ~LibreRtcp() override { mem_deref(helper_); }

  void Start(const sa& peer) override {
    sa_cpy(&peer_, &peer);
    rtcp_start(rtp_, cname_, &peer_);
  }

  // Without a name the session neither reports nor says goodbye.
  void Stop() override { rtcp_start(rtp_, nullptr, nullptr); }

  void Received(const rtcp_msg* msg) override {
    if (!msg) return;
    const rtcp_rr* blocks = nullptr;
    if (msg->hdr.pt == RTCP_SR) {
      blocks = msg->r.sr.rrv;
      ssrcOfPeer_ = msg->r.sr.ssrc;
    } else if (msg->hdr.pt == RTCP_RR) {
      blocks = msg->r.rr.rrv;
      ssrcOfPeer_ = msg->r.rr.ssrc;
    } else {
      return;
    }
    ++received_;
    const std::uint32_t ours = rtp_sess_ssrc(rtp_);
    for (unsigned i = 0; blocks && i < msg->hdr.count; ++i) {
      if (blocks[i].ssrc != ours) continue;
      peerReported_ = true;
      fraction_ = static_cast<std::uint8_t>(blocks[i].fraction);
    }
  }

  void Heard(const sa* src, const rtp_header* hdr, std::size_t payload, bool polled) override {
    if (polled) rtcp_sess_rx_rtp(rtp_rtcp_sess(rtp_), hdr->seq, hdr->ts, hdr->ssrc, payload, src);
    ssrcOfAudio_ = hdr->ssrc;
    haveAudio_ = true;
  }

  void Sent(std::uint32_t timestamp, std::size_t payload) override {
    rtcp_sess_tx_rtp(rtp_rtcp_sess(rtp_), timestamp, payload);
  }

  RtcpReading Reading(std::uint64_t octetsSent) const override {
    RtcpReading r;
    r.octetsSent = octetsSent;
    r.reportsSent = sent_;
    r.reportsReceived = received_;
    struct rtcp_stats s{};
    // The far end's figures are kept under its SSRC: the one its audio
    // carries, or else its reports'.
    const std::uint32_t peer = haveAudio_ ? ssrcOfAudio_ : ssrcOfPeer_;
    if (rtcp_stats(rtp_, peer, &s) == 0) {
      r.packetsSent = s.tx.sent;
      r.packetsReceived = s.rx.sent;
      r.lostReceived = s.rx.lost;
      r.jitterReceivedUs = s.rx.jit;
      r.lostByPeer = s.tx.lost;
      r.jitterByPeerUs = s.tx.jit;
      r.roundTripUs = s.rtt;
    }
    r.peerReported = peerReported_;
    r.fractionByPeer = fraction_;
    return r;
  }

 private:
  static bool OnSend(int*, sa*, mbuf*, void* arg) {
    ++static_cast<LibreRtcp*>(arg)->sent_;
    return false;
  }
  // True drops the packet: whatever does not come from the far end's
  // address, so that no one else's reports enter the figures.
  static bool OnReceive(sa* src, mbuf*, void* arg) {
    auto* self = static_cast<LibreRtcp*>(arg);
    return !sa_isset(&self->peer_, SA_ADDR) || !sa_cmp(src, &self->peer_, SA_ADDR);
  }

  struct rtp_sock* rtp_ = nullptr;
  udp_helper* helper_ = nullptr;
  char cname_[32] = {};
  sa peer_{};
  std::uint64_t sent_ = 0;
  std::uint64_t received_ = 0;
  bool peerReported_ = false;
  std::uint8_t fraction_ = 0;
  std::uint32_t ssrcOfPeer_ = 0;
  std::uint32_t ssrcOfAudio_ = 0;
  bool haveAudio_ = false;
};

}  // namespace

RtcpWatch::~RtcpWatch() = default;

std::unique_ptr<RtcpWatch> RtcpWatch::Attach(struct rtp_sock* rtp, std::uint32_t sampleRate, int& err) {
  auto w = std::make_unique<LibreRtcp>();
  err = w->Start(rtp, sampleRate);
  if (err) return nullptr;
  return w;
}

}  // namespace corvane::platform::sip

#include "platform/sip/libre/libre_media.h"

#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include <re.h>

namespace corvane::platform::sip {

namespace {

constexpr std::uint16_t kLowestRtpPort = 10000;
constexpr std::uint16_t kHighestRtpPort = 59998;

class LibreMedia final : public MediaSession {
 public:
  int Start(const std::string& address) {
    sa laddr{};
    if (int err = sa_set_str(&laddr, address.c_str(), 0)) return err;
    if (int err = rtp_listen(&rtp_, IPPROTO_UDP, &laddr, kLowestRtpPort, kHighestRtpPort, true,
                             &LibreMedia::OnRtp, &LibreMedia::OnRtcp, this))
      return err;
    port_ = sa_port(rtp_local(rtp_));
    if (int err = sdp_session_alloc(&sdp_, &laddr)) return err;
    if (int err = sdp_media_add(&audio_, sdp_, "audio", port_, "RTP/AVP")) return err;
    if (int err = sdp_format_add(nullptr, audio_, false, "0", "PCMU", 8000, 1, nullptr, nullptr, nullptr, false,
                                 nullptr))
      return err;
    if (int err = sdp_format_add(nullptr, audio_, false, "8", "PCMA", 8000, 1, nullptr, nullptr, nullptr, false,
                                 nullptr))
      return err;
    if (int err = sdp_format_add(nullptr, audio_, false, "101", "telephone-event", 8000, 1, nullptr, nullptr,
                                 nullptr, false, "0-15"))
      return err;
    return sdp_media_set_lattr(audio_, true, "ptime", "20");
  }

  ~LibreMedia() override {
    mem_deref(sdp_);  // owns audio_
    mem_deref(rtp_);
  }

  std::uint16_t LocalPort() const override { return port_; }
  const NegotiatedMedia& negotiated() const override { return negotiated_; }
  MediaCounters counters() const override { return counters_; }

  int AnswerOffer(const std::string& offer, std::string& answer) override {
    mbuf* in = mbuf_alloc(offer.size() + 1);
    if (!in) return ENOMEM;
    int err = mbuf_write_mem(in, reinterpret_cast<const uint8_t*>(offer.data()), offer.size());
    in->pos = 0;
    if (!err) err = sdp_decode(sdp_, in, true);
    mem_deref(in);
    if (err) return EPROTO;

    NegotiatedMedia n;
    // The offerer's order of preference among what both sides take.
    if (const list* formats = sdp_media_format_lst(audio_, false)) {
      for (le* e = formats->head; e; e = e->next) {
        const auto* f = static_cast<const sdp_format*>(e->data);
        if (!f->sup || !f->name) continue;
        if (n.codec == G711::kNone && (!str_casecmp(f->name, "PCMU") || !str_casecmp(f->name, "PCMA"))) {
          n.codec = !str_casecmp(f->name, "PCMU") ? G711::kMuLaw : G711::kALaw;
          n.payloadType = f->pt;
        } else if (n.telephoneEvent < 0 && !str_casecmp(f->name, "telephone-event")) {
          n.telephoneEvent = f->pt;
        }
      }
    }
    if (n.codec == G711::kNone || sdp_media_rport(audio_) == 0) return EPROTO;
    const sa* raddr = sdp_media_raddr(audio_);
    char buf[64] = {};
    sa_ntop(raddr, buf, sizeof buf);
    n.remoteAddress = buf;
    n.remotePort = sa_port(raddr);
    const sdp_dir dir = sdp_media_rdir(audio_);
    n.remoteSends = (dir & SDP_SENDONLY) != 0;
    n.remoteReceives = (dir & SDP_RECVONLY) != 0;

    mbuf* out = nullptr;
    if (sdp_encode(&out, sdp_, false)) return EPROTO;
    answer.assign(reinterpret_cast<const char*>(out->buf), out->end);
    mem_deref(out);
    sa_cpy(&remote_, raddr);
    haveRemote_ = true;
    negotiated_ = n;
    return 0;
  }

 private:
  static void OnRtp(const sa* src, const rtp_header*, mbuf*, void* arg) {
    auto* self = static_cast<LibreMedia*>(arg);
    if (self->haveRemote_ && sa_cmp(src, &self->remote_, SA_ALL))
      ++self->counters_.received;
    else
      ++self->counters_.ignored;
  }
  static void OnRtcp(const sa*, rtcp_msg*, void*) {}

  struct rtp_sock* rtp_ = nullptr;
  sdp_session* sdp_ = nullptr;
  sdp_media* audio_ = nullptr;
  std::uint16_t port_ = 0;
  sa remote_{};
  bool haveRemote_ = false;
  NegotiatedMedia negotiated_;
  MediaCounters counters_;
};

}  // namespace

std::unique_ptr<MediaSession> MediaSession::Open(const std::string& address, int& err) {
  auto m = std::make_unique<LibreMedia>();
  err = m->Start(address);
  if (err) return nullptr;
  return m;
}

}  // namespace corvane::platform::sip

#include "platform/sip/libre/libre_media.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <string.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/sip/call_memory.h"
#include "platform/sip/jitter_ring.h"
#include "platform/sip/libre/libre_rtcp.h"
#include "platform/sip/libre/libre_srtp.h"
#include "platform/sip/line_addresses.h"
#include "platform/sip/media_crypto.h"
#include "platform/sip/rtp_events.h"
#include "platform/sip/sdp_streams.h"

#include <re.h>

namespace corvane::platform::sip {

namespace {

// The tag of the a=crypto our own offers carry.
constexpr unsigned kOurTag = 1;
static_assert(JitterRing::kMaxPayload >= kMaxAudioPayload, "the jitter ring holds any payload we take");
// The audio's RTP clock (G.711, and G.722 as RFC 3551 gives it).
constexpr std::uint32_t kSampleRate = 8000;
// Datagrams one receive call takes off a polled socket, and the room for
// each: more than any packet we accept, so a larger one shows as cut.
constexpr unsigned kReceiveBatch = 16;
constexpr std::size_t kDatagramRoom = 2048;
// The RTP socket's receive buffer: about a second of a call's packets as
// the kernel counts them, more than a stalled loop (200 ms) needs, and
// little for a flood to fill before the socket is connected.
constexpr int kReceiveBuffer = 64 * 1024;

// Where polled sockets are read into: every session polls on the stack's
// thread, one at a time.
struct ReceiveBatch {
  ReceiveBatch() {
    for (unsigned i = 0; i < kReceiveBatch; ++i) {
      iov[i] = {data[i].data(), data[i].size()};
      headers[i] = {};
      headers[i].msg_hdr.msg_name = &from[i].u.sa;
      headers[i].msg_hdr.msg_iov = &iov[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
  }
  std::array<std::array<std::uint8_t, kDatagramRoom>, kReceiveBatch> data;
  std::array<sa, kReceiveBatch> from{};
  std::array<iovec, kReceiveBatch> iov;
  std::array<mmsghdr, kReceiveBatch> headers;
};

ReceiveBatch& Batch() {
  thread_local ReceiveBatch batch;
  return batch;
}

class LibreMedia final : public MediaSession, public InCallMemory {
 public:
  int Start(const std::string& address, const MediaOptions& options) {
    options_ = options;
    symmetric_ = options.symmetricRtp;
    if (!options.callerAddress.empty()) (void)sa_set_str(&caller_, options.callerAddress.c_str(), 0);
    sa laddr{};
    if (int err = sa_set_str(&laddr, address.c_str(), 0)) return err;
    if (int err = Listen(laddr)) return err;
    int rtcpErr = 0;
    rtcp_ = RtcpWatch::Attach(rtp_, kSampleRate, rtcpErr);
    if (!rtcp_) return rtcpErr;
    port_ = sa_port(rtp_local(rtp_));
    af_ = sa_af(&laddr);
    sa described = laddr;
    if (!options.advertisedAddress.empty())
      if (int err = sa_set_str(&described, options.advertisedAddress.c_str(), 0)) return err;
    fd_ = udp_sock_fd(static_cast<udp_sock*>(rtp_sock(rtp_)), af_);
    const int room = kReceiveBuffer;
    (void)setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    // One buffer each for the audio and event packets we send, reused.
    audioOut_ = mbuf_alloc(RTP_HEADER_SIZE + kMaxAudioPayload);
    eventOut_ = mbuf_alloc(RTP_HEADER_SIZE + 16);
    if (!audioOut_ || !eventOut_) return ENOMEM;
    timestamp_ = rand_u32();
    if (int err = telev_alloc(&telev_, 20)) return err;
    if (int err = sdp_session_alloc(&sdp_, &described)) return err;
    // Our offers are SRTP only when it is required; an SRTP offer's
    // profile is taken too, and answered in kind.
    const bool savpFirst = options.srtp == SrtpPolicy::kRequired;
    if (int err = sdp_media_add(&audio_, sdp_, "audio", port_, savpFirst ? sdp_proto_rtpsavp : sdp_proto_rtpavp))
      return err;
    if (options.srtp != SrtpPolicy::kOff)
      if (int err = sdp_media_set_alt_protos(audio_, 2, sdp_proto_rtpavp, sdp_proto_rtpsavp)) return err;
    // Our codecs in our order (G.722's clock rate is 8000 in SDP, RFC 3551).
    for (SipCodec c : options.codecs) {
      const char* id = c == SipCodec::kPcmu ? "0" : c == SipCodec::kPcma ? "8" : "9";
      const char* name = c == SipCodec::kPcmu ? "PCMU" : c == SipCodec::kPcma ? "PCMA" : "G722";
      if (int err = sdp_format_add(nullptr, audio_, false, id, name, 8000, 1, nullptr, nullptr, nullptr, false,
                                   nullptr))
        return err;
    }
    if (int err = sdp_format_add(nullptr, audio_, false, "101", "telephone-event", 8000, 1, nullptr, nullptr,
                                 nullptr, false, "0-15"))
      return err;
    return sdp_media_set_lattr(audio_, true, "ptime", "20");
  }

  // Binds the socket to an even port of the range, each tried once from a
  // random one on, so that a range nearly used up still gives its last
  // free port; its RTCP takes the port above it (the range's highest
  // port's may lie outside the range).
  int Listen(const sa& laddr) {
    const unsigned count = EvenPortCount(options_.rtpPortLow, options_.rtpPortHigh);
    if (count == 0) return EINVAL;
    const unsigned start = rand_u32() % count;
    int err = EADDRINUSE;
    for (unsigned i = 0; i < count; ++i) {
      const std::uint16_t port = EvenPort(options_.rtpPortLow, (start + i) % count);
      // The stack takes the even port of [port, port + 1]; RTCP is the
      // call's own (RtcpWatch), the stack's session off.
      err = rtp_listen(&rtp_, IPPROTO_UDP, &laddr, port, static_cast<std::uint16_t>(port + 1), false,
                       &LibreMedia::OnRtp, &LibreMedia::OnRtcp, this);
      if (err != EADDRINUSE) return err;
    }
    return err;
  }

  ~LibreMedia() override {
    // The session's goodbye would go out after the SRTCP layer, in the clear.
    if (srtp_) rtcp_->Stop();
    srtp_.reset();  // off the sockets before they go
    rtcp_.reset();
    explicit_bzero(ourKey_.data(), ourKey_.size());
    mem_deref(sdp_);  // owns audio_
    mem_deref(rtp_);
    mem_deref(telev_);
    mem_deref(audioOut_);
    mem_deref(eventOut_);
  }

  void SetPolled(bool polled) override {
    if (polled == polled_) return;
    auto* us = static_cast<udp_sock*>(rtp_sock(rtp_));
    if (polled) {
      udp_thread_detach(us);
      polled_ = true;
      return;
    }
    // What came in meanwhile waits on the socket, ahead of anything newer.
    polled_ = false;
    (void)udp_thread_attach(us);
  }

  void Poll() override {
    if (!polled_) return;
    ReceiveBatch& b = Batch();
    bool errorSeen = false;
    unsigned taken = 0;
    while (taken < kMaxPolledPackets) {
      // What each receive changes: the room for the sender's address.
      for (mmsghdr& h : b.headers) h.msg_hdr.msg_namelen = sizeof(sa::u);
      const int n = recvmmsg(fd_, b.headers.data(), kReceiveBatch, MSG_DONTWAIT, nullptr);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && !errorSeen) {
        // An error the socket held (the far end's port refused one of
        // ours, as ICMP told): reported once and gone, so what waits
        // behind it is read now, not next tick, when our next packet may
        // have put another before it.
        errorSeen = true;
        continue;
      }
      taken += kReceiveBatch;
      if (n <= 0) return;  // nothing more
      for (int i = 0; i < n; ++i) {
        const msghdr& h = b.headers[i].msg_hdr;
        if (h.msg_flags & MSG_TRUNC) {
          ++counters_.ignored;
          continue;
        }
        b.from[i].len = h.msg_namelen;
        // A view of the datagram: read only, never kept.
        mbuf mb{};
        mb.buf = b.data[i].data();
        mb.size = b.headers[i].msg_len;
        mb.end = mb.size;
        if (srtp_ && !srtp_->Unprotect(&mb)) continue;  // counted by the layer
        rtp_header hdr{};
        if (rtp_decode(rtp_, &mb, &hdr) != 0) {
          ++counters_.ignored;
          continue;
        }
        Take(&b.from[i], &hdr, &mb);
      }
      if (n < static_cast<int>(kReceiveBatch)) return;
    }
  }

  void SetEventHandler(std::function<void(char, bool)> handler) override { onEvent_ = std::move(handler); }

  int SendEvent(char digit, bool end) override {
    if (negotiated_.telephoneEvent < 0) return EPROTO;
    const int code = telev_digit2code(digit);
    if (code < 0) return EINVAL;
    const int err = telev_send(telev_, code, end);
    if (!err) eventsQueued_ = true;
    return err;
  }

  bool SendPendingEvent(std::size_t packetSamples) override {
    // Nothing to send until the next event: most packet times of a call.
    if (!eventsQueued_ || !haveRemote_ || negotiated_.telephoneEvent < 0) return false;
    mbuf* mb = eventOut_;
    mb->pos = RTP_HEADER_SIZE;
    mb->end = RTP_HEADER_SIZE;
    bool marker = false;
    const int err = telev_poll(telev_, &marker, mb);
    const bool have = !err && mb->end > RTP_HEADER_SIZE;
    // The events' state has nothing more once it gives nothing.
    if (!have) eventsQueued_ = false;
    if (have) {
      // Every packet of one event carries the timestamp of its start.
      if (marker) eventTimestamp_ = timestamp_;
      (void)Transmit(mb, marker, static_cast<uint8_t>(negotiated_.telephoneEvent), eventTimestamp_);
      timestamp_ += static_cast<std::uint32_t>(packetSamples);
    }
    return have;
  }

  int SendAudio(const std::uint8_t* payload, std::size_t size) override {
    if (!haveRemote_ || negotiated_.payloadType < 0) return ENOTCONN;
    mbuf* mb = audioOut_;
    mb->pos = RTP_HEADER_SIZE;
    mb->end = RTP_HEADER_SIZE;
    int err = mbuf_write_mem(mb, payload, size);
    if (!err) err = Transmit(mb, firstPacket_, static_cast<uint8_t>(negotiated_.payloadType), timestamp_);
    firstPacket_ = false;
    timestamp_ += static_cast<std::uint32_t>(size);
    return err;
  }

  std::span<const std::uint8_t> NextAudio() override { return jitter_.Get(); }

  std::uint16_t LocalPort() const override { return port_; }
  const NegotiatedMedia& negotiated() const override { return negotiated_; }
  RtcpReading rtcp() const override { return rtcp_->Reading(); }
  MediaCounters counters() const override {
    MediaCounters c = counters_;
    c.ignored += rejectedBefore_ + (srtp_ ? srtp_->Rejected() : 0);
    return c;
  }

  int AnswerOffer(const std::string& offer, std::string& answer) override {
    std::string profile;
    const std::string forStack = OfferForStack(offer, options_.srtp != SrtpPolicy::kOff, &profile);
    // The stack answers the first audio stream of a profile ours takes:
    // only the chosen stream's, so that one declined ahead of it (an SRTP
    // stream without a usable key) is not taken instead.
    if (options_.srtp != SrtpPolicy::kOff && !profile.empty())
      (void)sdp_media_set_alt_protos(audio_, 1, profile == "RTP/SAVP" ? sdp_proto_rtpsavp : sdp_proto_rtpavp);
    if (Decode(forStack, true) != 0) return EPROTO;
    if (int err = Secure()) return err;
    AnswerWithChosenCodecOnly();
    mbuf* out = nullptr;
    if (sdp_encode(&out, sdp_, false)) return EPROTO;
    answer.assign(reinterpret_cast<const char*>(out->buf), out->end);
    mem_deref(out);
    return 0;
  }

  int MakeOffer(std::string& offer) override {
    if (options_.srtp == SrtpPolicy::kRequired && !srtp_) {
      // A first offer: our key under our one tag, for the answer to take.
      if (!haveKey_ && !NewMasterKey(ourKey_)) return ENOKEY;
      haveKey_ = true;
      std::string value = CryptoValue(kOurTag, CryptoSuite::kAesCm128HmacSha1_80, ourKey_);
      const int err = sdp_media_set_lattr(audio_, true, "crypto", "%s", value.c_str());
      explicit_bzero(value.data(), value.size());
      if (err) return err;
      cryptoOffered_ = true;
    }
    mbuf* out = nullptr;
    if (int err = sdp_encode(&out, sdp_, true)) return err;
    offer.assign(reinterpret_cast<const char*>(out->buf), out->end);
    mem_deref(out);
    return 0;
  }

  void SetHolding(bool holding) override { sdp_media_set_ldir(audio_, holding ? SDP_SENDONLY : SDP_SENDRECV); }

  // The answer to our offer; with SRTP offered, it must take our tag and
  // suite and give its own key.
  int TakeAnswer(const std::string& answer) override {
    // Our offer carried a key: our first one, or any in an SRTP call.
    const bool offeredSrtp = cryptoOffered_ || srtp_;
    if (Decode(answer, false) != 0) return EPROTO;
    if (!offeredSrtp) return 0;
    std::vector<std::string> values;
    sdp_media_rattr_apply(audio_, "crypto", &LibreMedia::CollectCrypto, &values);
    std::optional<CryptoOffer> taken;
    for (std::string& v : values) {
      if (!taken) taken = ReadCrypto(v);
      explicit_bzero(v.data(), v.size());
    }
    // A crypto answer for what we offered under our tag, with the suite we
    // gave it (our offer after an answered one carries the tag and suite
    // the call runs with).
    const CryptoSuite suite = srtp_ ? theirSuite_ : CryptoSuite::kAesCm128HmacSha1_80;
    const int err = !taken || (!srtp_ && taken->tag != kOurTag) || taken->suite != suite ? EPROTO : Keyed(*taken);
    if (taken) explicit_bzero(taken->key.data(), taken->key.size());
    return err == 0 ? 0 : EPROTO;
  }

 private:
  // Reads the far end's description (an offer, or the answer to ours) and
  // what it agrees to: 0, or EPROTO.
  int Decode(const std::string& text, bool offer) {
    mbuf* in = mbuf_alloc(text.size() + 1);
    if (!in) return ENOMEM;
    int err = mbuf_write_mem(in, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    in->pos = 0;
    if (!err) err = sdp_decode(sdp_, in, offer);
    mem_deref(in);
    if (err) return EPROTO;

    NegotiatedMedia n;
    std::vector<FarFormat> audio;
    if (const list* formats = sdp_media_format_lst(audio_, false)) {
      for (le* e = formats->head; e; e = e->next) {
        const auto* f = static_cast<const sdp_format*>(e->data);
        if (!f->sup) continue;
        // Static payload types may come without their rtpmap line.
        if (const AudioCodec c = f->name ? CodecNamed(f->name, f->srate) : StaticCodec(f->pt); c != AudioCodec::kNone)
          audio.push_back({c, f->pt});
        else if (n.telephoneEvent < 0 && f->name && !str_casecmp(f->name, "telephone-event"))
          n.telephoneEvent = f->pt;
      }
    }
    const std::optional<FarFormat> chosen = PickCodec(options_.codecs, audio, offer);
    if (!chosen || sdp_media_rport(audio_) == 0) return EPROTO;
    n.codec = chosen->codec;
    n.payloadType = chosen->payloadType;
    const sa* raddr = sdp_media_raddr(audio_);
    char buf[64] = {};
    sa_ntop(raddr, buf, sizeof buf);
    n.remoteAddress = buf;
    n.remotePort = sa_port(raddr);
    const sdp_dir dir = sdp_media_rdir(audio_);
    n.remoteSends = (dir & SDP_SENDONLY) != 0;
    n.remoteReceives = (dir & SDP_RECVONLY) != 0;
    const bool moved = !sa_cmp(raddr, &described_, SA_ALL);
    sa_cpy(&described_, raddr);
    negotiated_ = n;
    if (!haveRemote_ || moved) {
      // A new far end: symmetric RTP looks for where its audio comes from
      // again; otherwise the SDP's address is the one heard.
      sa_cpy(&remote_, raddr);
      haveRemote_ = true;
      latched_ = false;
      if (symmetric_)
        ConnectTo(nullptr);
      else
        ConnectTo(&remote_);
      sdp_media_raddr_rtcp(audio_, &rtcpPeer_);
      rtcp_->Start(rtcpPeer_);
    }
    return 0;
  }

  // The security the offer just read asks for, as the policy takes it:
  // SRTP keyed by the chosen a=crypto and our own key (the same tag and
  // suite in our answer), plain RTP, or EPROTO. A new layer only when the
  // keys change, so a re-INVITE that keeps them keeps the streams' state.
  int Secure() {
    std::vector<std::string> values;
    sdp_media_rattr_apply(audio_, "crypto", &LibreMedia::CollectCrypto, &values);
    const bool savp = str_casecmp(sdp_media_proto(audio_), sdp_proto_rtpsavp) == 0;
    StreamSecurity s = ChooseSecurity(savp, values, options_.srtp);
    for (std::string& v : values) explicit_bzero(v.data(), v.size());
    if (s.refused) return EPROTO;
    if (!s.chosen) {
      sdp_media_del_lattr(audio_, "crypto");
      DropSrtp();
      negotiated_.srtp = false;
      return 0;
    }
    const CryptoOffer& c = *s.chosen;
    if (!haveKey_) {
      if (!NewMasterKey(ourKey_)) return ENOKEY;
      haveKey_ = true;
    }
    std::string value = CryptoValue(c.tag, c.suite, ourKey_);
    const int err = sdp_media_set_lattr(audio_, true, "crypto", "%s", value.c_str());
    explicit_bzero(value.data(), value.size());
    if (err) return err;
    const int keyed = Keyed(c);
    explicit_bzero(s.chosen->key.data(), s.chosen->key.size());
    return keyed;
  }

  // SRTP both ways in `c`'s suite: ours with our key, theirs with `c`'s.
  // A new layer only when their key or the suite changes.
  int Keyed(const CryptoOffer& c) {
    if (!srtp_ || c.suite != theirSuite_ || c.key != theirKey_) {
      DropSrtp();
      int e = 0;
      srtp_ = SrtpLayer::Attach(static_cast<udp_sock*>(rtp_sock(rtp_)), static_cast<udp_sock*>(rtcp_sock(rtp_)),
                                c.suite, ourKey_, c.suite, c.key, e);
      if (!srtp_) return e;
      theirSuite_ = c.suite;
      theirKey_ = c.key;
    }
    negotiated_.srtp = true;
    return 0;
  }

  void DropSrtp() {
    if (srtp_) rejectedBefore_ += srtp_->Rejected();
    srtp_.reset();
    explicit_bzero(theirKey_.data(), theirKey_.size());
  }

  // Our answer names the one codec the call uses (and telephone-event), so
  // that the far end sends nothing else.
  void AnswerWithChosenCodecOnly() {
    const list* formats = sdp_media_format_lst(audio_, true);
    for (le* e = formats ? formats->head : nullptr; e; e = e->next) {
      auto* f = static_cast<sdp_format*>(e->data);
      if (f->name && CodecNamed(f->name, f->srate) != AudioCodec::kNone && f->pt != negotiated_.payloadType)
        f->sup = false;
    }
  }

  static bool CollectCrypto(const char*, const char* value, void* arg) {
    if (value) static_cast<std::vector<std::string>*>(arg)->push_back(value);
    return false;  // all of them
  }

  // Connects the socket to `peer`, or takes it back to receiving from anyone.
  void ConnectTo(const sa* peer) {
    if (peer) {
      connected_ = connect(fd_, &peer->u.sa, peer->len) == 0;
      return;
    }
    connected_ = false;
    sockaddr any{};
    any.sa_family = AF_UNSPEC;
    (void)connect(fd_, &any, sizeof any);
  }

  // Sends one RTP packet whose payload `mb` holds from RTP_HEADER_SIZE to
  // its end: 0 or an errno value; one sent is counted here and for our
  // reports. SRTP goes through the stack's send and its layer there. Plain
  // RTP is written straight to the socket, with the stack's sequence and
  // SSRC: on a connected socket without an address, so that the kernel
  // takes the route it keeps for the socket rather than looking one up per
  // packet.
  int Transmit(mbuf* mb, bool marker, std::uint8_t pt, std::uint32_t timestamp) {
    const std::size_t end = mb->end;
    int err = 0;
    if (srtp_) {
      mb->pos = RTP_HEADER_SIZE;
      err = rtp_send(rtp_, &remote_, false, marker, pt, timestamp, mb);
    } else if (sa_port(&remote_) == 0) {
      // No port to send to (a far end heard from port 0): refused, as the
      // kernel refuses such an address.
      err = EINVAL;
    } else {
      mb->pos = 0;
      err = rtp_encode(rtp_, false, marker, pt, timestamp, mb);
      if (!err) {
        const ssize_t n = connected_ ? send(fd_, mb->buf, end, 0)
                                     : sendto(fd_, mb->buf, end, 0, &remote_.u.sa, remote_.len);
        if (n < 0) err = errno;
      }
    }
    if (err) return err;
    ++counters_.sent;
    rtcp_->Sent(timestamp, end - RTP_HEADER_SIZE);
    return 0;
  }

  // Whether a packet comes from the far end; with symmetric RTP, the first
  // one of the call's types from the far end's address fixes its port.
  bool FromFarEnd(const sa* src, const rtp_header* hdr) {
    if (!symmetric_ || latched_) return sa_cmp(src, &remote_, SA_ALL);
    if (hdr->pt != negotiated_.payloadType && hdr->pt != negotiated_.telephoneEvent) return false;
    if (!sa_cmp(src, &described_, SA_ADDR) && !(sa_isset(&caller_, SA_ADDR) && sa_cmp(src, &caller_, SA_ADDR)))
      return false;
    sa_cpy(&remote_, src);
    latched_ = true;
    ConnectTo(&remote_);
    if (!sa_cmp(src, &rtcpPeer_, SA_ADDR) || sa_port(src) != sa_port(&described_)) {
      // Its reports are looked for where its audio comes from, a port up.
      sa_cpy(&rtcpPeer_, src);
      sa_set_port(&rtcpPeer_, static_cast<std::uint16_t>(sa_port(src) + 1));
      rtcp_->Start(rtcpPeer_);
    }
    return true;
  }

  static void OnRtp(const sa* src, const rtp_header* hdr, mbuf* mb, void* arg) {
    static_cast<LibreMedia*>(arg)->Take(src, hdr, mb);
  }

  // One received RTP packet, its header read and `mb` at its payload.
  void Take(const sa* src, const rtp_header* hdr, mbuf* mb) {
    const std::size_t size = mb ? mbuf_get_left(mb) : 0;
    if (!haveRemote_ || !hdr || size == 0 || size > kMaxAudioPayload || !FromFarEnd(src, hdr)) {
      ++counters_.ignored;
      return;
    }
    ++counters_.received;
    rtcp_->Heard(hdr);
    if (hdr->pt == negotiated_.telephoneEvent) {
      events_.Take(hdr->ts, mbuf_buf(mb), size, [this](int event, bool end) {
        const int digit = telev_code2digit(event);
        if (digit > 0 && onEvent_) onEvent_(static_cast<char>(digit), end);
      });
      return;
    }
    if (hdr->pt == negotiated_.payloadType) (void)jitter_.Put(hdr->seq, hdr->ssrc, mbuf_buf(mb), size);
  }

  static void OnRtcp(const sa*, rtcp_msg* msg, void* arg) { static_cast<LibreMedia*>(arg)->rtcp_->Received(msg); }

  // What every packet touches, together at the front, so that a call's
  // tick meets few cold cache lines.
  struct rtp_sock* rtp_ = nullptr;
  int fd_ = -1;  // the RTP socket
  bool polled_ = false;
  bool connected_ = false;  // to remote_
  bool haveRemote_ = false;
  bool latched_ = false;  // symmetric RTP has found where its audio comes from
  bool symmetric_ = false;  // options_.symmetricRtp
  bool firstPacket_ = true;
  bool eventsQueued_ = false;  // events sent that may still have packets to go
  std::uint32_t timestamp_ = 0;
  mbuf* audioOut_ = nullptr;
  std::unique_ptr<SrtpLayer> srtp_;
  std::unique_ptr<RtcpWatch> rtcp_;
  MediaCounters counters_;
  sa remote_{};
  NegotiatedMedia negotiated_;
  // Its bookkeeping comes first and its payloads after it, so the rest
  // lies beyond them.
  JitterRing jitter_;
  // The rest.
  struct telev* telev_ = nullptr;
  mbuf* eventOut_ = nullptr;
  int af_ = AF_INET;
  MediaOptions options_;
  sa caller_{};
  sa described_{};     // the far end's address as its SDP gives it
  ReceivedEvents events_;
  std::function<void(char, bool)> onEvent_;
  std::uint32_t eventTimestamp_ = 0;
  sa rtcpPeer_{};
  MasterKeySalt ourKey_{};
  bool haveKey_ = false;
  bool cryptoOffered_ = false;  // our first offer carried our key
  MasterKeySalt theirKey_{};
  CryptoSuite theirSuite_ = CryptoSuite::kAesCm128HmacSha1_80;
  std::uint64_t rejectedBefore_ = 0;
  sdp_session* sdp_ = nullptr;
  sdp_media* audio_ = nullptr;
  std::uint16_t port_ = 0;
};

}  // namespace

// Out of line, so the interface has one home in the library.
MediaSession::~MediaSession() = default;

std::unique_ptr<MediaSession> MediaSession::Open(const std::string& address, const MediaOptions& options,
                                                 int& err) {
  auto m = std::make_unique<LibreMedia>();
  err = m->Start(address, options);
  if (err) return nullptr;
  return m;
}

}  // namespace corvane::platform::sip

#include "platform/sip/libre/libre_rtcp.h"

#include <array>
#include <cerrno>
#include <ctime>

#include <re.h>

#include "platform/sip/call_memory.h"
#include "platform/sip/rtcp_report.h"
#include "platform/sip/rtp_reception.h"

namespace corvane::platform::sip {

namespace {

// Above the SRTCP layer (which is below at -10), so that what we send is
// counted before it is protected and what we hear is already in the clear.
constexpr int kLayer = 0;
// Seconds from the NTP epoch (1900) to the Unix one.
constexpr std::uint32_t kNtpEpoch = 2208988800u;
constexpr std::size_t kMaxReport = 160;

std::uint64_t MonotonicUs() {
  timespec t{};
  (void)clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000u + static_cast<std::uint64_t>(t.tv_nsec) / 1000u;
}

struct NtpTime {
  std::uint32_t seconds;
  std::uint32_t fraction;
  std::uint32_t compact() const { return NtpCompact(seconds, fraction); }
};

NtpTime NtpNow() {
  timespec t{};
  (void)clock_gettime(CLOCK_REALTIME, &t);
  return {static_cast<std::uint32_t>(t.tv_sec) + kNtpEpoch,
          static_cast<std::uint32_t>((static_cast<std::uint64_t>(t.tv_nsec) << 32) / 1000000000u)};
}

class LibreRtcp final : public RtcpWatch, public InCallMemory {
 public:
  LibreRtcp() { tmr_init(&timer_); }

  int Attach(struct rtp_sock* rtp, std::uint32_t rate) {
    rtp_ = rtp;
    rate_ = rate;
    socket_ = static_cast<udp_sock*>(rtcp_sock(rtp));
    if (!socket_ || rate == 0) return EINVAL;
    ssrc_ = rtp_sess_ssrc(rtp);
    // A name of its own for each call, as RFC 7022 has it: no address shown.
    (void)re_snprintf(cname_, sizeof cname_, "%08x%08x@corvane", rand_u32(), rand_u32());
    return udp_register_helper(&helper_, socket_, kLayer, &LibreRtcp::OnSend, &LibreRtcp::OnReceive, this);
  }

  ~LibreRtcp() override {
    tmr_cancel(&timer_);
    if (reporting_) (void)Send(true);
    mem_deref(helper_);
  }

  void Start(const sa& peer) override {
    sa_cpy(&peer_, &peer);
    if (reporting_) return;
    reporting_ = true;
    tmr_start(&timer_, ReportDelayMs(true, rand_u32()), &LibreRtcp::OnTimer, this);
  }

  void Stop() override {
    reporting_ = false;
    tmr_cancel(&timer_);
  }

  void Received(const rtcp_msg* msg) override {
    if (!msg) return;
    const rtcp_rr* blocks = nullptr;
    if (msg->hdr.pt == RTCP_SR) {
      blocks = msg->r.sr.rrv;
      // Echoed in our next report, with the time it has waited with us.
      lastSenderReport_ = NtpCompact(msg->r.sr.ntp_sec, msg->r.sr.ntp_frac);
      senderReportAt_ = MonotonicUs();
    } else if (msg->hdr.pt == RTCP_RR) {
      blocks = msg->r.rr.rrv;
    } else {
      return;
    }
    ++received_;
    for (unsigned i = 0; blocks && i < msg->hdr.count; ++i) {
      const rtcp_rr& b = blocks[i];
      if (b.ssrc != ssrc_) continue;
      peerReported_ = true;
      fractionByPeer_ = static_cast<std::uint8_t>(b.fraction);
      lostByPeer_ = b.lost;
      jitterByPeer_ = b.jitter;
      // Only a report that has had one of ours gives the round trip.
      if (b.lsr != 0) roundTripUs_ = RoundTripUs(NtpNow().compact(), b.lsr, b.dlsr);
    }
  }

  void Heard(const rtp_header* hdr) override {
    const std::uint64_t arrival = MonotonicUs() * rate_ / 1000000u;
    reception_.Heard(hdr->ssrc, hdr->seq, hdr->ts, static_cast<std::uint32_t>(arrival));
  }

  void Sent(std::uint32_t timestamp, std::size_t payload) override {
    ++packetsSent_;
    octetsSent_ += payload;
    // The first packet after a report ties our timestamps to the clock for
    // the next sender report.
    if (!sentSinceReport_) {
      sentSinceReport_ = true;
      timestampAtSync_ = timestamp;
      syncedAt_ = MonotonicUs();
    }
  }

  RtcpReading Reading() const override {
    RtcpReading r;
    r.octetsSent = octetsSent_;
    r.reportsSent = sent_;
    r.reportsReceived = received_;
    r.packetsSent = packetsSent_;
    r.packetsReceived = reception_.received();
    r.lostReceived = reception_.lost();
    r.jitterReceivedUs = ToUs(reception_.jitter());
    r.peerReported = peerReported_;
    r.lostByPeer = lostByPeer_;
    r.fractionByPeer = fractionByPeer_;
    r.jitterByPeerUs = ToUs(jitterByPeer_);
    r.roundTripUs = roundTripUs_;
    return r;
  }

 private:
  std::uint32_t ToUs(std::uint32_t units) const {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(units) * 1000000u / rate_);
  }

  static void OnTimer(void* arg) {
    auto* self = static_cast<LibreRtcp*>(arg);
    (void)self->Send(false);
    tmr_start(&self->timer_, ReportDelayMs(false, rand_u32()), &LibreRtcp::OnTimer, self);
  }

  // A sender report when we have sent since the last, else a receiver
  // report; a block on the far end's stream once we have heard it.
  int Send(bool bye) {
    if (!sa_isset(&peer_, SA_ALL)) return EINVAL;
    const std::uint64_t now = MonotonicUs();
    RtcpSenderInfo sender;
    if (sentSinceReport_) {
      const NtpTime ntp = NtpNow();
      sender.ntpSeconds = ntp.seconds;
      sender.ntpFraction = ntp.fraction;
      sender.rtpTimestamp = timestampAtSync_ + static_cast<std::uint32_t>((now - syncedAt_) * rate_ / 1000000u);
      // The report's counts wrap at 32 bits.
      sender.packets = static_cast<std::uint32_t>(packetsSent_);
      sender.octets = static_cast<std::uint32_t>(octetsSent_);
    }
    RtcpReportBlock block;
    if (reception_.heard()) {
      const RtpReception::Interval loss = reception_.TakeInterval();
      block.ssrc = reception_.ssrc();
      block.fraction = loss.fraction;
      block.lost = loss.lost;
      block.highest = reception_.extendedHighest();
      block.jitter = reception_.jitter();
      if (lastSenderReport_ != 0) {
        block.lsr = lastSenderReport_;
        block.dlsr = static_cast<std::uint32_t>((now - senderReportAt_) * 65536u / 1000000u);
      }
    }
    RtcpCompound c;
    c.ssrc = ssrc_;
    c.sender = sentSinceReport_ ? &sender : nullptr;
    c.block = reception_.heard() ? &block : nullptr;
    c.cname = cname_;
    c.bye = bye;
    sentSinceReport_ = false;

    std::array<std::uint8_t, kMaxReport> bytes;
    const std::size_t size = EncodeRtcp(c, bytes);
    if (size == 0) return ENOMEM;
    mbuf* mb = mbuf_alloc(size);
    if (!mb) return ENOMEM;
    int err = mbuf_write_mem(mb, bytes.data(), size);
    mb->pos = 0;
    if (!err) err = udp_send(socket_, &peer_, mb);
    mem_deref(mb);
    return err;
  }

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
  udp_sock* socket_ = nullptr;
  udp_helper* helper_ = nullptr;
  std::uint32_t rate_ = 0;
  std::uint32_t ssrc_ = 0;
  char cname_[32] = {};
  sa peer_{};
  tmr timer_{};
  bool reporting_ = false;
  // Ours.
  std::uint64_t packetsSent_ = 0;
  std::uint64_t octetsSent_ = 0;
  bool sentSinceReport_ = false;
  std::uint32_t timestampAtSync_ = 0;
  std::uint64_t syncedAt_ = 0;
  // The far end's stream and reports.
  RtpReception reception_;
  std::uint32_t lastSenderReport_ = 0;
  std::uint64_t senderReportAt_ = 0;
  bool peerReported_ = false;
  std::uint8_t fractionByPeer_ = 0;
  std::int32_t lostByPeer_ = 0;
  std::uint32_t jitterByPeer_ = 0;
  std::uint32_t roundTripUs_ = 0;
  std::uint64_t sent_ = 0;
  std::uint64_t received_ = 0;
};

}  // namespace

RtcpWatch::~RtcpWatch() = default;

std::unique_ptr<RtcpWatch> RtcpWatch::Attach(struct rtp_sock* rtp, std::uint32_t sampleRate, int& err) {
  auto w = std::make_unique<LibreRtcp>();
  err = w->Attach(rtp, sampleRate);
  if (err) return nullptr;
  return w;
}

}  // namespace corvane::platform::sip

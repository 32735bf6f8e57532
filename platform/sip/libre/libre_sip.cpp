#include "platform/sip/libre/libre_sip.h"
#include "platform/sip/libre/libre_session_refresh.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>

#include "corvane/platform/sip_line.h"
#include "platform/sip/line_addresses.h"
#include "platform/sip/recent_refusals.h"
#include "platform/sip/request_check.h"
#include "platform/sip/session_timer.h"
#include "platform/sip/sip_text.h"

#include <re.h>

namespace corvane::platform::sip {

namespace {

constexpr const char* kAllow = "INVITE, ACK, CANCEL, BYE, OPTIONS, SUBSCRIBE, UPDATE";

std::string Text(const pl& p) { return p.p ? std::string(p.p, p.l) : std::string(); }

std::string Unquoted(std::string s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

bool Method(const sip_msg* msg, const char* name) { return pl_strcmp(&msg->met, name) == 0; }

bool CollectHeader(const sip_hdr* hdr, const sip_msg*, void* arg) {
  static_cast<std::vector<std::string>*>(arg)->push_back(Text(hdr->val));
  return false;  // keep going
}

std::vector<std::string> Values(const sip_msg* msg, sip_hdrid id) {
  std::vector<std::string> out;
  sip_msg_hdr_apply(msg, true, id, &CollectHeader, &out);
  return out;
}

// The facts the checks read of a parsed request (its body at mb's position).
RequestFacts FactsOf(const sip_msg* msg) {
  RequestFacts f;
  f.method = Text(msg->met);
  f.version = Text(msg->ver);
  f.uriScheme = Text(msg->uri.scheme);
  f.via = sip_msg_hdr_count(msg, SIP_HDR_VIA);
  f.from = sip_msg_hdr_count(msg, SIP_HDR_FROM);
  f.to = sip_msg_hdr_count(msg, SIP_HDR_TO);
  f.callId = sip_msg_hdr_count(msg, SIP_HDR_CALL_ID);
  f.cseq = sip_msg_hdr_count(msg, SIP_HDR_CSEQ);
  f.contentLength = sip_msg_hdr_count(msg, SIP_HDR_CONTENT_LENGTH);
  f.maxForwards = sip_msg_hdr_count(msg, SIP_HDR_MAX_FORWARDS);
  // An empty Call-ID is none.
  if (!pl_isset(&msg->callid)) f.callId = 0;
  f.fromHasUri = pl_isset(&msg->from.uri.scheme);
  f.toHasUri = pl_isset(&msg->to.uri.scheme);
  f.topViaHasHost = pl_isset(&msg->via.sentby);
  f.cseqMethod = Text(msg->cseq.met);
  f.cseqNumber = msg->cseq.num;
  f.contentLengthText = Text(msg->clen);
  f.maxForwardsText = Text(msg->maxfwd);
  f.bodySize = msg->mb ? mbuf_get_left(msg->mb) : 0;
  if (pl_isset(&msg->ctyp.type)) f.contentType = Text(msg->ctyp.type) + "/" + Text(msg->ctyp.subtype);
  f.contentEncodings = Values(msg, SIP_HDR_CONTENT_ENCODING);
  f.accept = Values(msg, SIP_HDR_ACCEPT);
  f.hasAccept = sip_msg_hdr(msg, SIP_HDR_ACCEPT) != nullptr;
  for (std::string& tag : Values(msg, SIP_HDR_REQUIRE))
    if (!tag.empty()) f.require.push_back(std::move(tag));
  return f;
}

// The body of a parsed message: what follows its headers, cut to its
// Content-Length.
std::string BodyText(const sip_msg* msg) {
  if (!msg->mb) return {};
  const RequestFacts f = FactsOf(msg);
  return std::string(reinterpret_cast<const char*>(mbuf_buf(msg->mb)), DeclaredBodySize(f));
}

// What screening makes of one datagram on the SIP socket.
struct Screening {
  enum Kind { kPass, kDrop, kReply, kRawReply } kind = kPass;
  Verdict verdict;         // kReply, to answer `msg` with
  sip_msg* msg = nullptr;  // kReply: the parsed request (owned)
  std::string raw;         // kRawReply: the whole response
  // kPass: the branch an older client's request is given, and where in
  // the datagram it goes.
  std::string oldBranch;
  std::size_t branchAt = 0;
};

// Screens the datagram at mb's position (left there) before the stack
// takes it. Requests the stack cannot parse are answered from their text;
// the others are parsed as the stack would and checked.
Screening Screen(mbuf* mb) {
  Screening s;
  const std::size_t start = mb->pos;
  const std::string_view text(reinterpret_cast<const char*>(mbuf_buf(mb)), mbuf_get_left(mb));
  StartLine line;
  if (!ReadStartLine(text, line)) return s;  // responses, keep-alives, STUN: the stack's
  const std::string method(line.method);
  const std::size_t colon = line.uri.find(':');
  const std::string scheme(line.uri.substr(0, colon == std::string_view::npos ? 0 : colon));
  const bool sipScheme = SameText(scheme, "sip");
  const bool ourVersion = SameText(line.version, "SIP/2.0");
  const std::size_t versionAt = static_cast<std::size_t>(line.version.data() - text.data());
  const std::size_t lineEnd = versionAt + line.version.size();
  if (ourVersion && line.version != "SIP/2.0") std::memcpy(mbuf_buf(mb) + versionAt, "SIP/2.0", 7);  // the case is free
  const std::string version(line.version);

  // Another version or URI scheme: its headers are read as if it were
  // ours, to answer with them.
  mbuf* copy = nullptr;
  if (!ourVersion || !sipScheme) {
    const std::string fixed = method + " " + (sipScheme ? std::string(line.uri) : "sip:unsupported.invalid") +
                              " SIP/2.0" + std::string(text.substr(lineEnd));
    copy = mbuf_alloc(fixed.size() + 1);
    if (!copy) return s;
    (void)mbuf_write_mem(copy, reinterpret_cast<const uint8_t*>(fixed.data()), fixed.size());
    copy->pos = 0;
  }
  // An older client's Via has no branch, which the stack will not parse:
  // it is read with one standing in, and given its own once it goes on.
  std::string_view topVia;
  std::size_t topViaEnd = 0;
  const bool oldClient = FindTopVia(text, topVia, topViaEnd) && !ViaHasBranch(topVia);
  if (oldClient) {
    std::string withBranch = copy ? std::string(reinterpret_cast<const char*>(copy->buf), copy->end) : std::string(text);
    // Where the Via ends in the copy, whose first line may differ.
    const std::size_t shift = withBranch.size() - text.size();
    withBranch.insert(topViaEnd + shift, ";branch=" + std::string(kOldClientBranch) + std::string(16, '0'));
    mem_deref(copy);
    copy = mbuf_alloc(withBranch.size() + 1);
    if (!copy) return s;
    (void)mbuf_write_mem(copy, reinterpret_cast<const uint8_t*>(withBranch.data()), withBranch.size());
    copy->pos = 0;
  }
  sip_msg* msg = nullptr;
  const int err = sip_msg_decode(&msg, copy ? copy : mb);
  mem_deref(copy);
  const std::size_t bodySize = err || !msg ? 0 : mbuf_get_left(msg->mb);
  mb->pos = start;
  if (err || !msg || !msg->req) {
    mem_deref(msg);
    if (method == "ACK") {
      s.kind = Screening::kDrop;
    } else {
      s.kind = Screening::kRawReply;
      s.raw = !ourVersion  ? RawResponse(text, 505, "Version Not Supported")
              : !sipScheme ? RawResponse(text, 416, "Unsupported URI Scheme")
                           : RawResponse(text, 400, "Malformed Request");
    }
    return s;
  }
  RequestFacts facts = FactsOf(msg);
  facts.bodySize = bodySize;
  facts.version = version;
  facts.uriScheme = scheme;
  bool drop = false;
  const Verdict v = CheckRequest(facts, &drop);
  if (drop) {
    mem_deref(msg);
    s.kind = Screening::kDrop;
    return s;
  }
  if (v.code && facts.via == 0) {
    // Without a Via the stack has nowhere to answer: to where it came from.
    mem_deref(msg);
    s.kind = Screening::kRawReply;
    s.raw = RawResponse(text, v.code, v.reason);
    s.raw.insert(s.raw.size() - 2, v.headers);
    return s;
  }
  if (v.code) {
    s.kind = Screening::kReply;
    s.verdict = v;
    s.msg = msg;
    return s;
  }
  if (oldClient) {
    s.oldBranch = OldClientBranch(Text(msg->ruri), Text(msg->from.tag), Text(msg->callid), msg->cseq.num, topVia);
    s.branchAt = start + topViaEnd;
  }
  mem_deref(msg);
  return s;
}

// The message in `mb` from its position on becomes `text`.
void Rewrite(mbuf* mb, const std::string& text) {
  const std::size_t start = mb->pos;
  mb->end = start;
  if (mbuf_write_mem(mb, reinterpret_cast<const uint8_t*>(text.data()), text.size()) != 0) return;
  mb->pos = start;
}

// Puts `;branch=<branch>` into the datagram at `at` (from its buffer's start).
void InsertBranch(mbuf* mb, std::size_t at, const std::string& branch) {
  if (at < mb->pos || at > mb->end) return;
  std::string text(reinterpret_cast<const char*>(mb->buf + mb->pos), mb->end - mb->pos);
  text.insert(at - mb->pos, ";branch=" + branch);
  Rewrite(mb, text);
}

// Takes the branch given to an older client's request out of a response
// to it, so the client gets its Via back as it sent it.
void RemoveOldClientBranch(mbuf* mb) {
  const std::string_view text(reinterpret_cast<const char*>(mbuf_buf(mb)), mbuf_get_left(mb));
  if (text.substr(0, 8) != "SIP/2.0 ") return;
  const std::string needle = ";branch=" + std::string(kOldClientBranch);
  const std::size_t at = text.substr(0, text.find("\r\n\r\n")).find(needle);
  if (at == std::string_view::npos) return;
  const std::size_t len = needle.size() + 16;
  if (at + len > text.size()) return;
  std::uint8_t* p = mbuf_buf(mb) + at;
  std::memmove(p, p + len, text.size() - at - len);
  mb->end -= len;
}

void FillInvite(const sip_msg* msg, InviteRequest& invite) {
  invite.fromDisplayName = Unquoted(Text(msg->from.dname));
  invite.fromUser = Text(msg->from.uri.user);
  invite.fromHost = Text(msg->from.uri.host);
  invite.toUser = Text(msg->to.uri.user);
  sip_msg_xhdr_apply(msg, true, "P-Asserted-Identity", &CollectHeader, &invite.assertedIdentities);
  sip_msg_xhdr_apply(msg, true, "Privacy", &CollectHeader, &invite.privacy);
  invite.sdpBody = msg_ctype_cmp(&msg->ctyp, "application", "sdp");
  invite.body = BodyText(msg);
  if (sa_isset(&msg->src, SA_ADDR)) {
    char buf[64] = {};
    sa_ntop(&msg->src, buf, sizeof buf);
    invite.sourceAddress = buf;
  }
}

class LibreSignalling;

// Lives exactly as long as the stack's session of a leg: the session's
// authentication state holds the only reference to it. A session we let go
// of stays with the stack until the BYE or CANCEL it sends is answered (or
// given up), so the watch going tells us the far end has been told.
struct SessionWatch {
  LibreSignalling* owner;  // nullptr once the signalling goes
  LegId id;
};
void SessionWatchGone(void* arg);

struct Leg {
  Leg() { tmr_init(&sessionTimer); }
  ~Leg() { tmr_cancel(&sessionTimer); }
  LibreSignalling* owner = nullptr;
  LegId id = 0;
  sipsess* sess = nullptr;
  // The INVITE, while InviteReceived runs and nothing has answered it yet.
  const sip_msg* unanswered = nullptr;
  bool closing = false;
  // The session timer the INVITE and we agreed on; with the caller as
  // refresher, the call ends when no refresh comes in time; with us, our
  // refreshes go out.
  SessionTimerDecision timer;
  struct tmr sessionTimer {};
  std::unique_ptr<SessionRefresher> refresher;
  bool peerAllowsUpdate = false;
  // The SDP we gave last (answer or offer), which a re-INVITE refresh
  // offers again unchanged.
  std::string localSdp;
  // The caller's re-INVITE being answered (its CSeq, until its ACK), and
  // the session timer that answer agrees: the stack's 200 goes out without
  // headers of ours, so the screen on the socket adds them on the way.
  std::uint32_t reinviteCseq = 0;
  SessionTimerDecision reinviteTimer;
};

// Puts `lines` (each ending CRLF) after the first line of the message in
// `mb`, at its position.
void InsertAfterFirstLine(mbuf* mb, const std::string& lines) {
  std::string text(reinterpret_cast<const char*>(mbuf_buf(mb)), mbuf_get_left(mb));
  const std::size_t at = text.find("\r\n");
  if (at == std::string::npos) return;
  text.insert(at + 2, lines);
  Rewrite(mb, text);
}

// The value of header `name` (as the stack writes it, "Name: value") in
// the message text; empty without one.
std::string_view HeaderValue(std::string_view text, std::string_view name) {
  const std::size_t head = text.find("\r\n\r\n");
  for (std::size_t at = text.find("\r\n"); at != std::string_view::npos && at < head;
       at = text.find("\r\n", at + 2)) {
    const std::string_view line = text.substr(at + 2, text.find("\r\n", at + 2) - at - 2);
    if (line.size() > name.size() && line[name.size()] == ':' && SameText(line.substr(0, name.size()), name))
      return Trimmed(line.substr(name.size() + 1));
  }
  return {};
}

// What an INVITE asks of session timers.
SessionTimerRequest SessionTimerOf(const sip_msg* msg) {
  SessionTimerRequest r;
  const sip_hdr* se = sip_msg_xhdr(msg, "Session-Expires");
  if (!se) se = sip_msg_xhdr(msg, "x");
  if (se) ReadSessionExpires(Text(se->val), r);
  if (const sip_hdr* min = sip_msg_xhdr(msg, "Min-SE")) r.minSe = ReadDeltaSeconds(Text(min->val));
  r.supported = sip_msg_hdr_has_value(msg, SIP_HDR_SUPPORTED, "timer") ||
                sip_msg_hdr_has_value(msg, SIP_HDR_REQUIRE, "timer");
  return r;
}

// Hash table sizes (powers of two) of the stack's lookups.
constexpr std::uint32_t kClientTransactionBuckets = 256;
constexpr std::uint32_t kServerTransactionBuckets = 16384;
constexpr std::uint32_t kConnectionBuckets = 32;  // TCP only; the line is on UDP
constexpr std::uint32_t kSessionBuckets = 4096;

class LibreSignalling final : public SipSignalling {
 public:
  LibreSignalling(SignallingEvents& events) : events_(events) { tmr_init(&reaper_); }

  int Start(const SignallingConfig& config) {
    contactUser_ = config.contactUser;
    config_ = config;
    sa laddr{};
    if (int err = sa_set_str(&laddr, config.address.c_str(), config.port)) return err;
    // The stack finds a request's transaction, and a call's session, by a
    // walk along one bucket of a hash table. Finished transactions stay
    // 32 s (to take retransmissions), so at a few hundred new calls a
    // second there are thousands of them: the tables are sized for that.
    if (int err = sip_alloc(&sip_, nullptr, kClientTransactionBuckets, kServerTransactionBuckets, kConnectionBuckets,
                            config.userAgent.c_str(), nullptr, nullptr))
      return err;
    if (int err = AddTransport(sip_, config.transport, laddr, &tls_)) return err;
    // Ahead of the sessions: new INVITEs meet the overload guard first.
    if (int err = sip_listen(&guard_, sip_, true, &LibreSignalling::OnGuardedRequest, this)) return err;
    if (int err = sipsess_listen(&sessSock_, sip_, kSessionBuckets, &LibreSignalling::OnConnect, this)) return err;
    int mwiErr = 0;
    mwi_ = MwiNotifier::Open(sip_, {config.mwiAccount, config.contactUser, config.mwiNotifyUri}, mwiErr);
    if (!mwi_) return mwiErr;
    // After the session listener: requests nobody else takes.
    if (int err = sip_listen(&otherRequests_, sip_, true, &LibreSignalling::OnOtherRequest, this)) return err;
    sa bound{};
    if (int err = sip_transp_laddr(sip_, &bound, StackTransport(), nullptr)) return err;
    port_ = sa_port(&bound);
    laddr_ = bound;
    char buf[64] = {};
    sa_ntop(&bound, buf, sizeof buf);
    address_ = config.advertisedAddress.empty() ? std::string(buf) : config.advertisedAddress;
    contactUri_ = ContactUri(contactUser_, address_, port_, config.transport.transport);
    // Only a datagram socket is screened ahead of the stack; requests
    // over a stream are checked once the stack has framed and parsed them.
    if (config.transport.transport == SipTransport::kUdp) LearnSocket();
    return 0;
  }

  // The stack keeps its transport's socket to itself, and the line screens
  // every datagram on it before the stack parses one: a request the line
  // sends itself brings the socket to the guard listener, which puts the
  // screen on it. Bounded; when the stack's loop is running already (the
  // line installed from inside it), the first request that comes does.
  enum sip_transp StackTransport() const {
    switch (config_.transport.transport) {
      case SipTransport::kTcp:
        return SIP_TRANSP_TCP;
      case SipTransport::kTls:
        return SIP_TRANSP_TLS;
      case SipTransport::kUdp:
        break;
    }
    return SIP_TRANSP_UDP;
  }

  void LearnSocket() {
    const int fd = socket(sa_af(&laddr_), SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // To the address bound, or to loopback when bound to any.
    sa to = laddr_;
    if (sa_is_any(&to)) (void)sa_set_str(&to, sa_af(&to) == AF_INET ? "127.0.0.1" : "::1", port_);
    char host[64] = {};
    sa_ntop(&to, host, sizeof host);
    probeId_ = "probe-" + std::to_string(rand_u64()) + "@corvane.invalid";
    const std::string probe = std::string("OPTIONS sip:probe@corvane.invalid SIP/2.0\r\nVia: SIP/2.0/UDP ") +
                              (sa_af(&to) == AF_INET6 ? "[" + std::string(host) + "]" : std::string(host)) + ":" +
                              std::to_string(port_) + ";branch=z9hG4bK-" + probeId_ +
                              "\r\nFrom: <sip:probe@corvane.invalid>;tag=p\r\nTo: <sip:probe@corvane.invalid>\r\n"
                              "Call-ID: " + probeId_ + "\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 0\r\n"
                              "Content-Length: 0\r\n\r\n";
    (void)sendto(fd, probe.data(), probe.size(), 0, &to.u.sa, to.len);
    close(fd);
    struct tmr bound{};
    tmr_init(&bound);
    for (int i = 0; i < 20 && !screen_; ++i) {
      tmr_start(&bound, 5, [](void*) { re_cancel(); }, nullptr);
      if (re_main(nullptr) == EALREADY) break;
    }
    tmr_cancel(&bound);
  }

  void UseSocket(void* sock) {
    if (screen_ || !sock) return;
    udp_ = static_cast<udp_sock*>(sock);
    if (udp_register_helper(&screen_, udp_, 0, &LibreSignalling::OnSend, &LibreSignalling::OnDatagram, this) != 0)
      screen_ = nullptr;
    // The kernel stamps what the socket receives from the first query on.
    timespec stamp{};
    (void)ioctl(udp_sock_fd(udp_, sa_af(&laddr_)), SIOCGSTAMPNS, &stamp);
  }

  static bool OnDatagram(sa* src, mbuf* mb, void* arg) {
    auto* self = static_cast<LibreSignalling*>(arg);
    Screening s = Screen(mb);
    switch (s.kind) {
      case Screening::kPass:
        if (!s.oldBranch.empty()) InsertBranch(mb, s.branchAt, s.oldBranch);
        return false;
      case Screening::kDrop:
        return true;
      case Screening::kRawReply: {
        mbuf* out = BodyOf(s.raw);
        if (out) (void)udp_send(self->udp_, src, out);
        mem_deref(out);
        return true;
      }
      case Screening::kReply:
        s.msg->sock = mem_ref(self->udp_);
        s.msg->src = *src;
        s.msg->dst = self->laddr_;
        s.msg->tp = SIP_TRANSP_UDP;
        (void)sip_replyf(self->sip_, s.msg, s.verdict.code, s.verdict.reason.c_str(), "%sContent-Length: 0\r\n\r\n",
                         s.verdict.headers.c_str());
        mem_deref(s.msg);
        return true;
    }
    return false;
  }

  static bool OnSend(int*, sa*, mbuf* mb, void* arg) {
    RemoveOldClientBranch(mb);
    auto* self = static_cast<LibreSignalling*>(arg);
    self->AddReinviteTimer(mb);
    self->AdvertiseInRegister(mb);
    return false;
  }

  // The stack's REGISTER names the bound address in its Contact: the
  // registrar is given the advertised one.
  void AdvertiseInRegister(mbuf* mb) {
    if (config_.advertisedAddress.empty()) return;
    const std::string_view text(reinterpret_cast<const char*>(mbuf_buf(mb)), mbuf_get_left(mb));
    if (text.substr(0, 9) != "REGISTER ") return;
    const std::string changed = WithContactHost(text, config_.advertisedAddress);
    if (changed != text) Rewrite(mb, changed);
  }

  // The stack's 200 to a caller's re-INVITE (and each resend of it) gets
  // the session timer that re-INVITE agreed.
  void AddReinviteTimer(mbuf* mb) {
    if (reinvitesAnswered_ == 0) return;
    const std::string_view text(reinterpret_cast<const char*>(mbuf_buf(mb)), mbuf_get_left(mb));
    if (text.substr(0, 12) != "SIP/2.0 200 ") return;
    const std::string_view cseq = HeaderValue(text, "CSeq");
    const std::size_t space = cseq.find(' ');
    if (space == std::string_view::npos || !SameText(Trimmed(cseq.substr(space + 1)), "INVITE")) return;
    const std::string_view callId = HeaderValue(text, "Call-ID");
    for (auto& [id, leg] : legs_) {
      if (!leg->reinviteCseq || !leg->sess || std::to_string(leg->reinviteCseq) != cseq.substr(0, space) ||
          callId != sip_dialog_callid(sipsess_dialog(leg->sess)))
        continue;
      if (!leg->reinviteTimer.headers.empty()) InsertAfterFirstLine(mb, leg->reinviteTimer.headers);
      return;
    }
  }

  // A caller's re-INVITE: the session timer it asks for, refused with 422
  // below our minimum (true: answered here), otherwise kept for the answer
  // the stack gives it. Its ACK ends the answer.
  bool ReadReinvite(const sip_msg* msg) {
    const bool ack = Method(msg, "ACK");
    if (ack && reinvitesAnswered_ == 0) return false;  // the ACKs of new calls
    Leg* leg = LegOfDialog(msg);
    if (!leg) return false;
    if (ack) {
      if (leg->reinviteCseq == msg->cseq.num) SetReinvite(*leg, 0);
      return false;
    }
    const SessionTimerDecision timer = DecideRefresh(msg, *leg);
    if (timer.tooSmall) {
      RefuseTooSmall(msg, timer.minSe);
      return true;
    }
    SetReinvite(*leg, msg->cseq.num);
    leg->reinviteTimer = timer;
    return false;
  }

  // 422 Session Interval Too Small, with our Min-SE.
  void RefuseTooSmall(const sip_msg* msg, std::uint32_t minSe) {
    (void)sip_treplyf(nullptr, nullptr, sip_, msg, false, 422, "Session Interval Too Small",
                      "Min-SE: %u\r\nSupported: timer\r\nContent-Length: 0\r\n\r\n", minSe);
  }

  // The session timer a request inside the call agrees: as a new INVITE's,
  // but one that names no interval keeps the session's (RFC 4028 lets the
  // answer put it in).
  SessionTimerDecision DecideRefresh(const sip_msg* msg, const Leg& leg) const {
    SessionTimerPolicy policy = config_.sessionTimer;
    if (leg.timer.interval) policy.interval = leg.timer.interval;
    return DecideSessionTimer(SessionTimerOf(msg), policy);
  }

  void SetReinvite(Leg& leg, std::uint32_t cseq) {
    if (leg.reinviteCseq && !cseq) --reinvitesAnswered_;
    if (!leg.reinviteCseq && cseq) ++reinvitesAnswered_;
    leg.reinviteCseq = cseq;
  }

  Leg* LegOfDialog(const sip_msg* msg) {
    for (auto& [id, l] : legs_)
      if (l->sess && !l->closing && sip_dialog_cmp(sipsess_dialog(l->sess), msg)) return l.get();
    return nullptr;
  }

  // Requests the stack has parsed, ahead of the sessions: where the screen
  // learns its socket, and where new INVITEs meet the overload guard (after
  // the stack's transactions took their retransmissions).
  static bool OnGuardedRequest(const sip_msg* msg, void* arg) {
    auto* self = static_cast<LibreSignalling*>(arg);
    if (msg->tp == SIP_TRANSP_UDP) self->UseSocket(msg->sock);
    if (pl_strcmp(&msg->callid, self->probeId_.c_str()) == 0) {
      re_cancel();
      return true;
    }
    if (!self->screen_ || msg->sock != self->udp_) {
      // Not screened: a stream's request (framed by the stack, its
      // Content-Length with it), one on another interface's socket, or
      // one before the screen is in place. The checks the screen makes of
      // what the stack can parse.
      bool drop = false;
      const Verdict v = CheckRequest(FactsOf(msg), &drop);
      if (drop) return true;
      if (v.code) {
        (void)sip_replyf(self->sip_, msg, v.code, v.reason.c_str(), "%sContent-Length: 0\r\n\r\n", v.headers.c_str());
        return true;
      }
    }
    if ((Method(msg, "INVITE") || Method(msg, "ACK")) && pl_isset(&msg->to.tag) && self->ReadReinvite(msg))
      return true;
    if (Method(msg, "INVITE") && !pl_isset(&msg->to.tag) && self->Refused(msg)) {
      (void)sip_replyf(self->sip_, msg, 503, "Service Unavailable", "Retry-After: %u\r\nContent-Length: 0\r\n\r\n",
                       self->config_.retryAfterSeconds);
      return true;
    }
    return false;
  }

  // Whether the new INVITE at hand is refused: the line takes no new calls
  // or is overloaded, or it is a retransmission of one refused so.
  bool Refused(const sip_msg* msg) {
    const RecentRefusals::Key key = RecentRefusals::KeyOf(Text(msg->callid), msg->cseq.num, Text(msg->via.branch));
    if (refusals_.Has(key)) return true;
    if (SipLinesTakingCalls() && !Overloaded()) return false;
    refusals_.Add(key);
    return true;
  }

  // Whether the line takes no new call now: the INVITE at hand waited too
  // long in the socket's queue (the loop is behind), or this second's share
  // of new calls is used up.
  bool Overloaded() {
    timespec stamp{};
    if (udp_ && ioctl(udp_sock_fd(udp_, sa_af(&laddr_)), SIOCGSTAMPNS, &stamp) == 0) {
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      const auto waited = std::chrono::seconds(now.tv_sec - stamp.tv_sec) + std::chrono::nanoseconds(now.tv_nsec - stamp.tv_nsec);
      if (waited > config_.maxQueueWait) return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - windowStart_ >= std::chrono::seconds(1)) {
      windowStart_ = now;
      newCalls_ = 0;
    }
    if (newCalls_ >= config_.maxNewCallsPerSecond) return true;
    ++newCalls_;
    return false;
  }

  ~LibreSignalling() override {
    for (auto& [id, watch] : watches_) watch->owner = nullptr;
    watches_.clear();
    released_.clear();
    releasedLater_.clear();
    for (auto& [id, leg] : legs_) {
      leg->closing = true;
      mem_deref(leg->sess);
    }
    legs_.clear();
    Reap(this);
    tmr_cancel(&reaper_);
    mwi_.reset();  // its final NOTIFYs go out before the stack closes
    // Before the socket it sits on goes with the transport.
    mem_deref(screen_);
    mem_deref(registration_);
    mem_deref(otherRequests_);
    mem_deref(guard_);
    if (sessSock_) sipsess_close_all(sessSock_);
    mem_deref(sessSock_);
    if (sip_) sip_close(sip_, true);
    mem_deref(sip_);
    mem_deref(tls_);
  }

  std::uint16_t LocalPort() const override { return port_; }
  std::string LocalAddress() const override { return address_; }
  std::size_t LegCount() const override { return legs_.size(); }
  MwiNotifier& MessageWaiting() override { return *mwi_; }

  int Ring(LegId id) override {
    Leg* leg = Find(id);
    if (!leg) return ENOENT;
    if (!leg->unanswered) return EALREADY;
    SessionWatch* watch = NewWatch(id);
    if (!watch) return ENOMEM;
    int err = sipsess_accept(&leg->sess, sessSock_, leg->unanswered, 180, "Ringing", contactUri_.c_str(),
                             "application/sdp", nullptr, nullptr, watch, true, &LibreSignalling::OnOffer,
                             &LibreSignalling::OnAnswer, &LibreSignalling::OnEstablished, nullptr, nullptr,
                             &LibreSignalling::OnClose, leg, "Allow: %s\r\nSupported: timer\r\n", kAllow);
    mem_deref(watch);  // the session's now, or gone with a failed accept
    if (err) return err;
    leg->unanswered = nullptr;
    return 0;
  }

  int Answer(LegId id, const std::string& sdpAnswer) override {
    Leg* leg = Find(id);
    if (!leg || !leg->sess) return ENOENT;
    mbuf* mb = BodyOf(sdpAnswer);
    if (!mb) return ENOMEM;
    int err = sipsess_answer(leg->sess, 200, "OK", mb, "Allow: %s\r\nSupported: timer\r\n%s", kAllow,
                             leg->timer.headers.c_str());
    mem_deref(mb);
    if (err) return err;
    leg->localSdp = sdpAnswer;
    StartSessionTimer(*leg);
    return 0;
  }

  // The session was agreed (or refreshed) just now: the watch for the
  // caller's refresh, or our own refreshes.
  void StartSessionTimer(Leg& leg) {
    tmr_cancel(&leg.sessionTimer);
    if (leg.refresher) leg.refresher->Stop();
    if (leg.timer.interval == 0) return;
    if (leg.timer.refresher == Refresher::kUac) return WatchRefresh(leg);
    if (leg.timer.refresher != Refresher::kUas || !leg.sess) return;
    if (!leg.refresher) {
      Leg* l = &leg;
      SessionRefresher::Hooks hooks;
      hooks.currentSdp = [l] { return l->localSdp; };
      hooks.lost = [l] { OnStale(l); };
      hooks.handedOver = [l](std::uint32_t interval) {
        l->timer.interval = interval;
        l->timer.refresher = Refresher::kUac;
        l->owner->WatchRefresh(*l);
      };
      leg.refresher = std::make_unique<SessionRefresher>(sip_, leg.sess, contactUri_, leg.peerAllowsUpdate,
                                                         std::move(hooks));
    }
    leg.refresher->Start(leg.timer.interval);
  }

  int Progress(LegId id, const std::string& sdpAnswer) override {
    Leg* leg = Find(id);
    if (!leg || !leg->sess) return ENOENT;
    mbuf* mb = BodyOf(sdpAnswer);
    if (!mb) return ENOMEM;
    const int err = sipsess_progress(leg->sess, 183, "Session Progress", mb, "Allow: %s\r\nSupported: timer\r\n",
                                     kAllow);
    mem_deref(mb);
    if (!err) leg->localSdp = sdpAnswer;
    return err;
  }

  // With the caller refreshing, the session ends when a refresh has not
  // come by ExpireAfter the last one (or the answer).
  void WatchRefresh(Leg& leg) {
    if (leg.timer.refresher != Refresher::kUac || leg.timer.interval == 0) return;
    tmr_start(&leg.sessionTimer, std::uint64_t{ExpireAfter(leg.timer.interval)} * 1000, &LibreSignalling::OnStale,
              &leg);
  }

  static void OnStale(void* arg) {
    auto* leg = static_cast<Leg*>(arg);
    if (leg->closing) return;
    LibreSignalling* self = leg->owner;
    const LegId id = leg->id;
    leg->closing = true;
    self->events_.LegClosed(id, LegEnd::kLost, 0);
    // Letting the session go sends the BYE.
    self->Forget(id);
  }

  int Register(const std::string& registrar, const std::string& aor, const std::string& displayName,
               const std::string& authUser, const std::string* password, std::uint32_t expires,
               std::function<void(int)> done) override {
    mem_deref(registration_);
    registration_ = nullptr;
    authUser_ = authUser;
    password_ = password;
    onRegistered_ = std::move(done);
    return sipreg_register(&registration_, sip_, registrar.c_str(), aor.c_str(), displayName.c_str(), aor.c_str(),
                           expires, contactUser_.c_str(), nullptr, 0, 0, &LibreSignalling::OnAuth, this, false,
                           &LibreSignalling::OnRegistered, this, nullptr, nullptr);
  }

  static int OnAuth(char** user, char** pass, const char*, void* arg) {
    auto* self = static_cast<LibreSignalling*>(arg);
    if (!self->password_) return EAUTH;
    if (int err = str_dup(user, self->authUser_.c_str())) return err;
    return str_dup(pass, self->password_->c_str());
  }

  static void OnRegistered(int err, const sip_msg* msg, void* arg) {
    auto* self = static_cast<LibreSignalling*>(arg);
    int outcome = err;
    if (!err && msg) outcome = msg->scode < 300 ? 0 : msg->scode;
    if (!err && msg && msg->scode < 200) return;
    if (self->onRegistered_) self->onRegistered_(outcome);
  }

  int Modify(LegId id, const std::string& offer) override {
    Leg* leg = Find(id);
    if (!leg || !leg->sess) return ENOENT;
    mbuf* mb = BodyOf(offer);
    if (!mb) return ENOMEM;
    const int err = sipsess_modify(leg->sess, mb);
    mem_deref(mb);
    if (!err) leg->localSdp = offer;
    return err;
  }

  int Reject(LegId id, std::uint16_t code, const char* reason) override {
    Leg* leg = Find(id);
    if (!leg) return ENOENT;
    int err = 0;
    if (leg->unanswered) {
      // Stateless: a refusal keeps nothing for the 32 s of a transaction,
      // and a retransmitted INVITE is refused again.
      err = sip_reply(sip_, leg->unanswered, code, reason);
      leg->unanswered = nullptr;
    } else if (leg->sess) {
      err = sipsess_reject(leg->sess, code, reason, nullptr);
    }
    Forget(id);
    return err;
  }

  void Hangup(LegId id, std::function<void()> released) override {
    Leg* leg = Find(id);
    if (released) {
      if (leg && leg->sess && watches_.count(id)) {
        released_[id] = std::move(released);
      } else {
        // Nothing to wait for: it runs on the reaper's turn.
        releasedLater_.push_back(std::move(released));
        tmr_start(&reaper_, 0, &LibreSignalling::Reap, this);
      }
    }
    Forget(id);
  }

  // The watch of leg `id` goes with its session.
  void SessionGone(LegId id) {
    watches_.erase(id);
    auto it = released_.find(id);
    if (it == released_.end()) return;
    std::function<void()> released = std::move(it->second);
    released_.erase(it);
    released();
  }

  int Call(const std::string& toUri, const std::string& fromName, const std::string& offer, LegId& out) override {
    const std::string fromUri = "sip:" + contactUser_ + "@" + HostPort(address_, port_);
    mbuf* mb = BodyOf(offer);
    if (!mb) return ENOMEM;
    auto leg = std::make_unique<Leg>();
    leg->owner = this;
    leg->id = NextId();
    SessionWatch* watch = NewWatch(leg->id);
    if (!watch) {
      mem_deref(mb);
      return ENOMEM;
    }
    int err = sipsess_connect(&leg->sess, sessSock_, toUri.c_str(), fromName.c_str(), fromUri.c_str(),
                              contactUri_.c_str(), nullptr, 0, "application/sdp", mb, nullptr, watch, true,
                              &LibreSignalling::OnOffer, &LibreSignalling::OnAnswer, &LibreSignalling::OnProgress,
                              &LibreSignalling::OnEstablished, nullptr, nullptr, &LibreSignalling::OnClose,
                              leg.get(), "Allow: %s\r\n", kAllow);
    mem_deref(mb);
    mem_deref(watch);
    if (err) return err;
    out = leg->id;
    legs_[out] = std::move(leg);
    return 0;
  }

  // ---- Stack callbacks ----------------------------------------------------

  static void OnConnect(const sip_msg* msg, void* arg) {
    auto* self = static_cast<LibreSignalling*>(arg);
    self->Connect(msg);
  }

  void Connect(const sip_msg* msg) {
    auto leg = std::make_unique<Leg>();
    leg->owner = this;
    leg->id = NextId();
    leg->unanswered = msg;
    const LegId id = leg->id;
    legs_[id] = std::move(leg);

    const SessionTimerDecision timer = DecideSessionTimer(SessionTimerOf(msg), config_.sessionTimer);
    if (timer.tooSmall) {
      RefuseTooSmall(msg, timer.minSe);
      Forget(id);
      return;
    }
    legs_[id]->timer = timer;
    legs_[id]->peerAllowsUpdate = sip_msg_hdr_has_value(msg, SIP_HDR_ALLOW, "UPDATE");

    InviteRequest invite;
    FillInvite(msg, invite);
    events_.InviteReceived(id, invite);

    if (Leg* l = Find(id); l && l->unanswered) {
      // The provider said nothing: never leave the caller waiting.
      (void)sip_treply(nullptr, sip_, l->unanswered, 500, "Server Internal Error");
      l->unanswered = nullptr;
      Forget(id);
    }
  }

  static int OnOffer(mbuf** descp, const sip_msg* msg, void* arg) {
    auto* leg = static_cast<Leg*>(arg);
    if (leg->closing) return EPROTO;
    std::string offer;
    if (msg && msg->mb && msg_ctype_cmp(&msg->ctyp, "application", "sdp")) offer = BodyText(msg);
    std::string answer;
    if (offer.empty() || !leg->owner->events_.OfferReceived(leg->id, offer, answer)) return EPROTO;
    // A re-INVITE refreshes the session, and agrees it anew.
    if (msg && leg->reinviteCseq == msg->cseq.num) leg->timer = leg->reinviteTimer;
    leg->owner->StartSessionTimer(*leg);
    leg->localSdp = answer;
    *descp = BodyOf(answer);
    return *descp ? 0 : ENOMEM;
  }

  // The answer to our offer (in the 200 to our INVITE). An answer in an
  // ACK cannot come: the provider always answers an INVITE's offer itself.
  static int OnAnswer(const sip_msg* msg, void* arg) {
    auto* leg = static_cast<Leg*>(arg);
    if (leg->closing || !msg) return 0;
    std::string answer;
    if (msg->mb && msg_ctype_cmp(&msg->ctyp, "application", "sdp")) answer = BodyText(msg);
    return leg->owner->events_.AnswerReceived(leg->id, answer) ? 0 : EPROTO;
  }

  static void OnProgress(const sip_msg* msg, void* arg) {
    auto* leg = static_cast<Leg*>(arg);
    if (!leg->closing && msg) leg->owner->events_.LegProgress(leg->id, msg->scode);
  }

  static void OnEstablished(const sip_msg*, void* arg) {
    auto* leg = static_cast<Leg*>(arg);
    if (!leg->closing) leg->owner->events_.LegEstablished(leg->id);
  }

  static void OnClose(int err, const sip_msg* msg, void* arg) {
    auto* leg = static_cast<Leg*>(arg);
    if (leg->closing) return;
    LibreSignalling* self = leg->owner;
    const LegId id = leg->id;
    LegEnd how = LegEnd::kLost;
    std::uint16_t code = 0;
    if (err == ECONNRESET) {
      how = LegEnd::kPeerCancel;
    } else if (err == 0 && msg && msg->req && Method(msg, "BYE")) {
      how = LegEnd::kPeerHangUp;
    } else if (err == 0 && msg && !msg->req && msg->scode >= 300) {
      how = LegEnd::kRefused;
      code = msg->scode;
    }
    leg->closing = true;
    self->events_.LegClosed(id, how, code);
    // The stack is still inside the session's code: free it later.
    self->Forget(id);
  }

  static bool OnOtherRequest(const sip_msg* msg, void* arg) {
    auto* self = static_cast<LibreSignalling*>(arg);
    if (Method(msg, "ACK")) return true;  // an ACK nobody waits for is dropped
    if (Method(msg, "OPTIONS") && !SipLinesTakingCalls()) {
      (void)sip_treplyf(nullptr, nullptr, self->sip_, msg, false, 503, "Service Unavailable",
                        "Retry-After: %u\r\nContent-Length: 0\r\n\r\n", self->config_.retryAfterSeconds);
      return true;
    }
    if (Method(msg, "OPTIONS")) {
      (void)sip_treplyf(nullptr, nullptr, self->sip_, msg, false, 200, "OK",
                        "Allow: %s\r\nAccept: application/sdp\r\nContent-Length: 0\r\n\r\n", kAllow);
      return true;
    }
    if (Method(msg, "CANCEL")) {
      (void)sip_reply(self->sip_, msg, 481, "Call/Transaction Does Not Exist");
      return true;
    }
    if (Method(msg, "UPDATE")) {
      self->Update(msg);
      return true;
    }
    static const char* const kKnown[] = {"INVITE", "BYE",   "REGISTER", "SUBSCRIBE", "NOTIFY", "MESSAGE",
                                         "INFO",   "PRACK", "REFER",    "PUBLISH"};
    for (const char* known : kKnown) {
      if (Method(msg, known)) {
        (void)sip_treplyf(nullptr, nullptr, self->sip_, msg, false, 405, "Method Not Allowed",
                          "Allow: %s\r\nContent-Length: 0\r\n\r\n", kAllow);
        return true;
      }
    }
    (void)sip_treplyf(nullptr, nullptr, self->sip_, msg, false, 501, "Not Implemented",
                      "Allow: %s\r\nContent-Length: 0\r\n\r\n", kAllow);
    return true;
  }

  // An UPDATE inside a call (RFC 3311), which the stack leaves to us: a
  // session refresh (RFC 4028) or a new offer, answered 200 with the
  // session timer agreed anew.
  void Update(const sip_msg* msg) {
    Leg* leg = LegOfDialog(msg);
    if (!leg) {
      (void)sip_reply(sip_, msg, 481, "Call/Transaction Does Not Exist");
      return;
    }
    sip_dialog* dialog = sipsess_dialog(leg->sess);
    if (!sip_dialog_rseq_valid(dialog, msg)) {
      (void)sip_reply(sip_, msg, 500, "Server Internal Error");
      return;
    }
    const SessionTimerDecision timer = DecideRefresh(msg, *leg);
    if (timer.tooSmall) {
      RefuseTooSmall(msg, timer.minSe);
      return;
    }
    std::string answer;
    if (msg->mb && mbuf_get_left(msg->mb) > 0) {
      if (!msg_ctype_cmp(&msg->ctyp, "application", "sdp")) {
        (void)sip_treplyf(nullptr, nullptr, sip_, msg, false, 415, "Unsupported Media Type",
                          "Accept: application/sdp\r\nContent-Length: 0\r\n\r\n");
        return;
      }
      if (!events_.OfferReceived(leg->id, BodyText(msg), answer)) {
        (void)sip_reply(sip_, msg, 488, "Not Acceptable Here");
        return;
      }
    }
    (void)sip_dialog_update(dialog, msg);
    leg->timer = timer;
    if (!answer.empty()) leg->localSdp = answer;
    (void)sip_treplyf(nullptr, nullptr, sip_, msg, false, 200, "OK",
                      "Contact: <%s>\r\nAllow: %s\r\nSupported: timer\r\n%s%sContent-Length: %zu\r\n\r\n%s",
                      contactUri_.c_str(), kAllow, timer.headers.c_str(),
                      answer.empty() ? "" : "Content-Type: application/sdp\r\n", answer.size(), answer.c_str());
    StartSessionTimer(*leg);
  }

 private:
  static mbuf* BodyOf(const std::string& text) {
    mbuf* mb = mbuf_alloc(text.size() + 1);
    if (!mb) return nullptr;
    if (mbuf_write_mem(mb, reinterpret_cast<const uint8_t*>(text.data()), text.size())) {
      mem_deref(mb);
      return nullptr;
    }
    mb->pos = 0;
    return mb;
  }

  SessionWatch* NewWatch(LegId id) {
    auto* watch = static_cast<SessionWatch*>(mem_zalloc(sizeof(SessionWatch), &SessionWatchGone));
    if (!watch) return nullptr;
    watch->owner = this;
    watch->id = id;
    watches_[id] = watch;
    return watch;
  }

  LegId NextId() {
    const LegId id = nextLeg_++;
    if (nextLeg_ == 0) nextLeg_ = 1;
    return id;
  }

  Leg* Find(LegId id) {
    auto it = legs_.find(id);
    return it == legs_.end() ? nullptr : it->second.get();
  }

  // Drops a leg; its session goes on the next turn of the stack's loop, so
  // nothing frees it from inside its own callbacks.
  void Forget(LegId id) {
    auto it = legs_.find(id);
    if (it == legs_.end()) return;
    SetReinvite(*it->second, 0);
    it->second->closing = true;
    if (it->second->sess) doomed_.push_back(it->second->sess);
    dead_.push_back(std::move(it->second));
    legs_.erase(it);
    tmr_start(&reaper_, 0, &LibreSignalling::Reap, this);
  }

  static void Reap(void* arg) {
    auto* self = static_cast<LibreSignalling*>(arg);
    auto doomed = std::move(self->doomed_);
    self->doomed_.clear();
    for (sipsess* s : doomed) mem_deref(s);
    self->dead_.clear();
    auto released = std::move(self->releasedLater_);
    self->releasedLater_.clear();
    for (auto& fn : released) fn();
  }

  SignallingEvents& events_;
  SignallingConfig config_;
  sa laddr_{};
  sip_lsnr* guard_ = nullptr;
  udp_sock* udp_ = nullptr;  // the transport's, once learnt
  udp_helper* screen_ = nullptr;
  std::string probeId_;
  std::chrono::steady_clock::time_point windowStart_{};
  unsigned newCalls_ = 0;
  RecentRefusals refusals_;
  std::string contactUser_;
  std::string contactUri_;  // sip:user@advertised:port, with the transport
  struct ::tls* tls_ = nullptr;
  struct sipreg* registration_ = nullptr;
  std::string authUser_;
  const std::string* password_ = nullptr;  // the provider's; never copied here
  std::function<void(int)> onRegistered_;
  std::string address_;
  std::uint16_t port_ = 0;
  struct sip* sip_ = nullptr;
  sipsess_sock* sessSock_ = nullptr;
  sip_lsnr* otherRequests_ = nullptr;
  std::unique_ptr<MwiNotifier> mwi_;
  std::map<LegId, std::unique_ptr<Leg>> legs_;
  std::vector<sipsess*> doomed_;
  std::vector<std::unique_ptr<Leg>> dead_;
  // The sessions' watches, and what runs when a hung-up leg's goes.
  std::map<LegId, SessionWatch*> watches_;
  std::map<LegId, std::function<void()>> released_;
  std::vector<std::function<void()>> releasedLater_;
  struct tmr reaper_{};
  LegId nextLeg_ = 1;
  unsigned reinvitesAnswered_ = 0;  // legs with a reinviteCseq
};

void SessionWatchGone(void* arg) {
  auto* watch = static_cast<SessionWatch*>(arg);
  if (watch->owner) watch->owner->SessionGone(watch->id);
}

}  // namespace

bool ReadInvite(const std::uint8_t* data, std::size_t size, InviteRequest& out) {
  mbuf* mb = mbuf_alloc(size + 1);
  if (!mb) return false;
  (void)mbuf_write_mem(mb, data, size);
  mb->pos = 0;
  sip_msg* msg = nullptr;
  const int err = sip_msg_decode(&msg, mb);
  mem_deref(mb);
  if (err || !msg) return false;
  const bool request = msg->req;
  if (request) FillInvite(msg, out);
  mem_deref(msg);
  return request;
}

ScreenResult ScreenDatagram(const std::uint8_t* data, std::size_t size) {
  ScreenResult r;
  mbuf* mb = mbuf_alloc(size + 1);
  if (!mb) return r;
  (void)mbuf_write_mem(mb, data, size);
  mb->pos = 0;
  Screening s = Screen(mb);
  switch (s.kind) {
    case Screening::kPass:
      if (!s.oldBranch.empty()) InsertBranch(mb, s.branchAt, s.oldBranch);
      r.datagram.assign(reinterpret_cast<const char*>(mbuf_buf(mb)), mbuf_get_left(mb));
      break;
    case Screening::kDrop:
      r.passes = false;
      break;
    case Screening::kRawReply:
      r.passes = false;
      r.response = s.raw;
      break;
    case Screening::kReply:
      r.passes = false;
      r.response = "SIP/2.0 " + std::to_string(s.verdict.code) + " " + s.verdict.reason + "\r\n" + s.verdict.headers;
      mem_deref(s.msg);
      break;
  }
  mem_deref(mb);
  return r;
}

// Out of line, so the interfaces have one home in the library.
SignallingEvents::~SignallingEvents() = default;
SipSignalling::~SipSignalling() = default;

std::unique_ptr<SipSignalling> SipSignalling::Open(const SignallingConfig& config, SignallingEvents& events,
                                                   int& err) {
  auto s = std::make_unique<LibreSignalling>(events);
  err = s->Start(config);
  if (err) return nullptr;
  return s;
}

}  // namespace corvane::platform::sip

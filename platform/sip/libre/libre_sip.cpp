#include "platform/sip/libre/libre_sip.h"

#include <cerrno>
#include <map>

#include <re.h>

namespace corvane::platform::sip {

namespace {

constexpr const char* kAllow = "INVITE, ACK, CANCEL, BYE, OPTIONS";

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

void FillInvite(const sip_msg* msg, InviteRequest& invite) {
  invite.fromDisplayName = Unquoted(Text(msg->from.dname));
  invite.fromUser = Text(msg->from.uri.user);
  invite.fromHost = Text(msg->from.uri.host);
  invite.toUser = Text(msg->to.uri.user);
  sip_msg_xhdr_apply(msg, true, "P-Asserted-Identity", &CollectHeader, &invite.assertedIdentities);
  sip_msg_xhdr_apply(msg, true, "Privacy", &CollectHeader, &invite.privacy);
  invite.sdpBody = msg_ctype_cmp(&msg->ctyp, "application", "sdp");
  if (msg->mb) invite.body.assign(reinterpret_cast<const char*>(mbuf_buf(msg->mb)), mbuf_get_left(msg->mb));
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
  LibreSignalling* owner = nullptr;
  LegId id = 0;
  sipsess* sess = nullptr;
  // The INVITE, while InviteReceived runs and nothing has answered it yet.
  const sip_msg* unanswered = nullptr;
  bool closing = false;
};

class LibreSignalling final : public SipSignalling {
 public:
  LibreSignalling(SignallingEvents& events) : events_(events) { tmr_init(&reaper_); }

  int Start(const SignallingConfig& config) {
    contactUser_ = config.contactUser;
    sa laddr{};
    if (int err = sa_set_str(&laddr, config.address.c_str(), config.port)) return err;
    if (int err = sip_alloc(&sip_, nullptr, 32, 32, 32, config.userAgent.c_str(), nullptr, nullptr)) return err;
    if (int err = sip_transp_add(sip_, SIP_TRANSP_UDP, &laddr)) return err;
    if (int err = sipsess_listen(&sessSock_, sip_, 32, &LibreSignalling::OnConnect, this)) return err;
    // After the session listener: requests nobody else takes.
    if (int err = sip_listen(&otherRequests_, sip_, true, &LibreSignalling::OnOtherRequest, this)) return err;
    sa bound{};
    if (int err = sip_transp_laddr(sip_, &bound, SIP_TRANSP_UDP, nullptr)) return err;
    port_ = sa_port(&bound);
    char buf[64] = {};
    sa_ntop(&bound, buf, sizeof buf);
    address_ = buf;
    return 0;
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
    mem_deref(registration_);
    mem_deref(otherRequests_);
    if (sessSock_) sipsess_close_all(sessSock_);
    mem_deref(sessSock_);
    if (sip_) sip_close(sip_, true);
    mem_deref(sip_);
  }

  std::uint16_t LocalPort() const override { return port_; }
  std::string LocalAddress() const override { return address_; }
  std::size_t LegCount() const override { return legs_.size(); }

  int Ring(LegId id) override {
    Leg* leg = Find(id);
    if (!leg) return ENOENT;
    if (!leg->unanswered) return EALREADY;
    SessionWatch* watch = NewWatch(id);
    if (!watch) return ENOMEM;
    int err = sipsess_accept(&leg->sess, sessSock_, leg->unanswered, 180, "Ringing", contactUser_.c_str(),
                             "application/sdp", nullptr, nullptr, watch, true, &LibreSignalling::OnOffer,
                             &LibreSignalling::OnAnswer, &LibreSignalling::OnEstablished, nullptr, nullptr,
                             &LibreSignalling::OnClose, leg, "Allow: %s\r\n", kAllow);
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
    int err = sipsess_answer(leg->sess, 200, "OK", mb, "Allow: %s\r\n", kAllow);
    mem_deref(mb);
    return err;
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
    return err;
  }

  int Reject(LegId id, std::uint16_t code, const char* reason) override {
    Leg* leg = Find(id);
    if (!leg) return ENOENT;
    int err = 0;
    if (leg->unanswered) {
      err = sip_treply(nullptr, sip_, leg->unanswered, code, reason);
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
    sa local{};
    if (int err = sip_transp_laddr(sip_, &local, SIP_TRANSP_UDP, nullptr)) return err;
    char host[64] = {};
    sa_ntop(&local, host, sizeof host);
    const std::string fromUri = "sip:" + contactUser_ + "@" + host + ":" + std::to_string(sa_port(&local));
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
                              contactUser_.c_str(), nullptr, 0, "application/sdp", mb, nullptr, watch, true,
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
    if (msg && msg->mb && msg_ctype_cmp(&msg->ctyp, "application", "sdp"))
      offer.assign(reinterpret_cast<const char*>(mbuf_buf(msg->mb)), mbuf_get_left(msg->mb));
    std::string answer;
    if (offer.empty() || !leg->owner->events_.OfferReceived(leg->id, offer, answer)) return EPROTO;
    *descp = BodyOf(answer);
    return *descp ? 0 : ENOMEM;
  }

  // The answer to our offer (in the 200 to our INVITE). An answer in an
  // ACK cannot come: the provider always answers an INVITE's offer itself.
  static int OnAnswer(const sip_msg* msg, void* arg) {
    auto* leg = static_cast<Leg*>(arg);
    if (leg->closing || !msg) return 0;
    std::string answer;
    if (msg->mb && msg_ctype_cmp(&msg->ctyp, "application", "sdp"))
      answer.assign(reinterpret_cast<const char*>(mbuf_buf(msg->mb)), mbuf_get_left(msg->mb));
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
    if (Method(msg, "OPTIONS")) {
      (void)sip_treplyf(nullptr, nullptr, self->sip_, msg, false, 200, "OK",
                        "Allow: %s\r\nAccept: application/sdp\r\nContent-Length: 0\r\n\r\n", kAllow);
      return true;
    }
    if (Method(msg, "CANCEL")) {
      (void)sip_reply(self->sip_, msg, 481, "Call/Transaction Does Not Exist");
      return true;
    }
    static const char* const kKnown[] = {"INVITE", "BYE",   "REGISTER", "SUBSCRIBE", "NOTIFY", "MESSAGE",
                                         "INFO",   "PRACK", "UPDATE",   "REFER",     "PUBLISH"};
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
  std::string contactUser_;
  struct sipreg* registration_ = nullptr;
  std::string authUser_;
  const std::string* password_ = nullptr;  // the provider's; never copied here
  std::function<void(int)> onRegistered_;
  std::string address_;
  std::uint16_t port_ = 0;
  struct sip* sip_ = nullptr;
  sipsess_sock* sessSock_ = nullptr;
  sip_lsnr* otherRequests_ = nullptr;
  std::map<LegId, std::unique_ptr<Leg>> legs_;
  std::vector<sipsess*> doomed_;
  std::vector<std::unique_ptr<Leg>> dead_;
  // The sessions' watches, and what runs when a hung-up leg's goes.
  std::map<LegId, SessionWatch*> watches_;
  std::map<LegId, std::function<void()>> released_;
  std::vector<std::function<void()>> releasedLater_;
  struct tmr reaper_{};
  LegId nextLeg_ = 1;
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

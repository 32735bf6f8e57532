/*
 * Answers SUBSCRIBEs through the stack's event socket and pushes the current counts to each open
 * subscription, and to one fixed URI if configured. A subscription lives in two maps under one id:
 * subs_ while it is open, and watches_ until the stack drops its state, so the difference between
 * them is what is still winding down. A closed subscription passes from subs_ through doomed_ to a
 * zero-delay timer that releases it. The unsolicited NOTIFY runs beside this as a small state
 * machine over unsolicited_, again_, attempts_ and retry_, with at most one request in flight.
 */
#include "platform/sip/libre/libre_mwi.h"

#include <cerrno>
#include <map>
#include <vector>

#include <re.h>

namespace corvane::platform::sip {

namespace {

// Lookup table sizes (powers of two) of the stack's subscriptions.
constexpr std::uint32_t kSubscriptionBuckets = 64;

class LibreMwi;

// Rides on a subscription's stack state (as its authentication argument,
// which the stack keeps a reference to): it goes when the stack has let
// go of the subscription, its final NOTIFY answered or given up.
struct SubscriptionWatch {
  LibreMwi* owner;  // nullptr once the notifier goes
  std::uint64_t id;
};
void SubscriptionWatchGone(void* arg);

// Has no destructor that drops the notifier: whoever takes one out of subs_ must mem_deref it, as
// EndAll and Reap do. Its address is the stack's callback argument, so it must stay put on the
// heap while its unique_ptr moves between containers.
struct Subscription {
  LibreMwi* owner = nullptr;
  std::uint64_t id = 0;
  sipnot* notifier = nullptr;
};

bool CollectValue(const sip_hdr* hdr, const sip_msg*, void* arg) {
  static_cast<std::vector<std::string>*>(arg)->emplace_back(hdr->val.p, hdr->val.l);
  return false;  // keep going
}

// Returns a new buffer the caller must mem_deref, or nullptr when memory runs out. mem_deref
// itself returns nullptr, hence the cast on the failure path.
mbuf* BufferOf(const std::string& text) {
  mbuf* mb = mbuf_alloc(text.size() + 1);
  if (!mb) return nullptr;
  if (mbuf_write_mem(mb, reinterpret_cast<const uint8_t*>(text.data()), text.size())) return static_cast<mbuf*>(mem_deref(mb));
  // Writing leaves the position at the end, and the stack reads from the position on, so without
  // this the body would go out empty.
  mb->pos = 0;
  return mb;
}

class LibreMwi final : public MwiNotifier {
 public:
  LibreMwi(struct ::sip* stack, const MwiConfig& config) : sip_(stack), config_(config) {
    tmr_init(&retry_);
    tmr_init(&reaper_);
  }

  int Start() {
    if (!config_.notifyUri.empty()) {
      pl text{};
      pl_set_str(&text, config_.notifyUri.c_str());
      uri parsed{};
      // The scheme must be exactly sip, in either case: a sips: URI gives EINVAL too.
      if (uri_decode(&parsed, &text) || pl_strcasecmp(&parsed.scheme, "sip") != 0) return EINVAL;
    }
    return sipevent_listen(&sock_, sip_, kSubscriptionBuckets, 1, &LibreMwi::OnSubscribe, this);
  }

  ~LibreMwi() override {
    EndAll();
    // The stack may hold a watch longer than this object lives, so each is cut loose here and its
    // destructor then leaves the map alone. This comes after EndAll, whose releases may still
    // erase entries through WatchGone.
    for (auto& [id, watch] : watches_) watch->owner = nullptr;
    tmr_cancel(&retry_);
    tmr_cancel(&reaper_);
    // The reaper timer was just cancelled, so whatever waited for it is released here.
    Reap(this);
    mem_deref(unsolicited_);
    mem_deref(sock_);
  }

  void SetCounts(const MessageCounts& counts) override {
    // counted_ lets the first call through even when its counts equal the default ones.
    if (counted_ && counts == counts_) return;
    counted_ = true;
    counts_ = counts;
    const std::string body = Body();
    for (auto& [id, sub] : subs_) {
      mbuf* mb = BufferOf(body);
      if (mb) (void)sipevent_notify(sub->notifier, mb, SIPEVENT_ACTIVE, SIPEVENT_DEACTIVATED, 0);
      mem_deref(mb);
    }
    if (!config_.notifyUri.empty()) {
      // A new change gets a full set of attempts, and a retry still waiting is dropped because the
      // send below carries the newer counts.
      attempts_ = 0;
      tmr_cancel(&retry_);
      if (unsolicited_) {
        again_ = true;  // after the one in flight
      } else {
        SendUnsolicited();
      }
    }
  }

  void EndAll() override {
    // Emptied before the loop, so that an OnClosed raised while notifying finds no entry and
    // leaves the release to this loop.
    auto subs = std::move(subs_);
    subs_.clear();
    for (auto& [id, sub] : subs) {
      (void)sipevent_notify(sub->notifier, nullptr, SIPEVENT_TERMINATED, SIPEVENT_DEACTIVATED, 0);
      mem_deref(sub->notifier);
    }
  }

  std::size_t SubscriptionCount() const override { return subs_.size(); }

  bool NotifiesPending() const override {
    // With three watches and two open subscriptions, one ended subscription is still held by the
    // stack.
    return watches_.size() > subs_.size() || unsolicited_ != nullptr || tmr_isrunning(&retry_);
  }

  void WatchGone(std::uint64_t id) { watches_.erase(id); }

 private:
  std::string Body() const { return MessageSummaryBody(counts_, config_.account); }

  // Returns true whether it accepts or refuses, which tells the stack the request has been dealt
  // with.
  static bool OnSubscribe(const sip_msg* msg, void* arg) {
    auto* self = static_cast<LibreMwi*>(arg);
    SubscribeRequest request;
    sipevent_event event{};
    const sip_hdr* eventHeader = sip_msg_hdr(msg, SIP_HDR_EVENT);
    if (eventHeader && sipevent_event_decode(&event, &eventHeader->val) == 0)
      request.event.assign(event.event.p, event.event.l);
    // Kept apart from the value, since an absent Expires and Expires: 0 (a single fetch) would
    // otherwise both read as 0.
    request.hasExpires = pl_isset(&msg->expires);
    if (request.hasExpires) request.expires = pl_u32(&msg->expires);
    sip_msg_hdr_apply(msg, true, SIP_HDR_ACCEPT, &CollectValue, &request.accept);
    request.hasAccept = !request.accept.empty();
    request.openSubscriptions = self->subs_.size();
    const SubscribeAnswer answer = AnswerSubscribe(request);
    // On a refusal, answer.headers is put directly before Content-Length, so each header in it
    // must end with its own CRLF.
    if (answer.code != 200) {
      (void)sip_replyf(self->sip_, msg, answer.code, answer.reason.c_str(), "%sContent-Length: 0\r\n\r\n",
                       answer.headers.c_str());
      return true;
    }
    self->Accept(msg, event);
    return true;
  }

  void Accept(const sip_msg* msg, const sipevent_event& event) {
    auto sub = std::make_unique<Subscription>();
    sub->owner = this;
    sub->id = nextId_++;
    auto* watch = static_cast<SubscriptionWatch*>(mem_zalloc(sizeof(SubscriptionWatch), &SubscriptionWatchGone));
    if (!watch) {
      (void)sip_reply(sip_, msg, 500, "Server Internal Error");
      return;
    }
    watch->owner = this;
    watch->id = sub->id;
    // Entered before the accept, because a failed one destroys the watch at the mem_deref below,
    // and its destructor erases this entry by id.
    watches_[sub->id] = watch;
    const int err = sipevent_accept(&sub->notifier, sock_, msg, nullptr, &event, 200, "OK", kMinSubscriptionSeconds,
                                    kDefaultSubscriptionSeconds, kMaxSubscriptionSeconds, config_.contactUser.c_str(),
                                    std::string(kMessageSummaryType).c_str(), nullptr, watch, true,
                                    &LibreMwi::OnClosed, sub.get(), nullptr);
    mem_deref(watch);  // the subscription's now, or gone with a failed accept
    if (err) {
      (void)sip_reply(sip_, msg, 500, "Server Internal Error");
      return;
    }
    // The state as it stands, at once (for a fetch, Expires 0, the stack
    // sends it as the final NOTIFY).
    mbuf* mb = BufferOf(Body());
    if (mb) (void)sipevent_notify(sub->notifier, mb, SIPEVENT_ACTIVE, SIPEVENT_DEACTIVATED, 0);
    mem_deref(mb);
    subs_[sub->id] = std::move(sub);
  }

  // The subscription is over: it timed out, its subscriber ended it
  // (Expires 0) or refused a NOTIFY. The stack sends the final NOTIFY
  // where one is owed; its state goes on a later turn of the loop.
  static void OnClosed(int, const sip_msg*, void* arg) {
    auto* sub = static_cast<Subscription*>(arg);
    LibreMwi* self = sub->owner;
    auto it = self->subs_.find(sub->id);
    if (it == self->subs_.end()) return;
    self->doomed_.push_back(std::move(it->second));
    self->subs_.erase(it);
    // The notifier is not released inside its own callback but on the next turn of the loop.
    // Restarting the timer is harmless: one Reap takes all that has gathered.
    tmr_start(&self->reaper_, 0, &LibreMwi::Reap, self);
  }

  static void Reap(void* arg) {
    auto* self = static_cast<LibreMwi*>(arg);
    auto doomed = std::move(self->doomed_);
    self->doomed_.clear();
    for (auto& sub : doomed) mem_deref(sub->notifier);
  }

  // The stack calls this once it has picked the transport and local address, which the Contact has
  // to name.
  static int AddContact(enum sip_transp tp, const sa* src, const sa*, mbuf* mb, void* arg) {
    auto* self = static_cast<LibreMwi*>(arg);
    sip_contact contact{};
    sip_contact_set(&contact, self->config_.contactUser.c_str(), src, tp);
    return mbuf_printf(mb, "%H", sip_contact_print, &contact);
  }

  void SendUnsolicited() {
    ++attempts_;
    // The body built next holds the latest counts, so nothing newer is owed. It also means a send
    // that fails at once goes to the timer in RetryLater instead of straight back here.
    again_ = false;
    const std::string body = Body();
    const int err = sip_requestf(&unsolicited_, sip_, true, "NOTIFY", config_.notifyUri.c_str(), nullptr, nullptr,
                                 &LibreMwi::AddContact, &LibreMwi::OnUnsolicitedAnswer, this,
                                 "To: <%s>\r\n"
                                 "From: <%s>;tag=%016llx\r\n"
                                 "Call-ID: %016llx@corvane\r\n"
                                 "CSeq: %u NOTIFY\r\n"
                                 "Event: message-summary\r\n"
                                 "Subscription-State: active\r\n"
                                 "Content-Type: %s\r\n"
                                 "Content-Length: %zu\r\n"
                                 "\r\n"
                                 "%s",
                                 config_.notifyUri.c_str(), config_.account.c_str(),
                                 static_cast<unsigned long long>(rand_u64()),
                                 static_cast<unsigned long long>(rand_u64()), ++cseq_,
                                 std::string(kMessageSummaryType).c_str(), body.size(), body.c_str());
    if (err) {
      unsolicited_ = nullptr;
      RetryLater();
    }
  }

  // Newer counts go out at once with a fresh set of attempts; otherwise the same change waits for
  // the timer. With three attempts, failures at attempts_ 1 and 2 each start the 2000 ms timer,
  // and the third gives up until the next SetCounts.
  void RetryLater() {
    if (again_) {
      attempts_ = 0;
      SendUnsolicited();
    } else if (attempts_ < kUnsolicitedAttempts) {
      tmr_start(&retry_, kUnsolicitedRetryMs, [](void* arg) { static_cast<LibreMwi*>(arg)->SendUnsolicited(); }, this);
    }
  }

  static void OnUnsolicitedAnswer(int err, const sip_msg* msg, void* arg) {
    auto* self = static_cast<LibreMwi*>(arg);
    if (!err && msg && msg->scode < 200) return;  // provisional
    self->unsolicited_ = nullptr;  // the stack's, done with
    // A transport error, a missing message or a final answer of 300 and above counts as not
    // delivered.
    const bool delivered = !err && msg && msg->scode < 300;
    // If the counts changed in flight, even a delivered NOTIFY is out of date, so control goes on
    // to RetryLater, which sends again.
    if (delivered && !self->again_) return;
    if (delivered) self->attempts_ = 0;
    self->RetryLater();
  }

  struct ::sip* sip_;
  MwiConfig config_;
  sipevent_sock* sock_ = nullptr;
  MessageCounts counts_;
  bool counted_ = false;
  std::map<std::uint64_t, std::unique_ptr<Subscription>> subs_;
  std::vector<std::unique_ptr<Subscription>> doomed_;
  // Not owned: the stack's reference keeps each watch alive, and the watch's destructor removes
  // its entry.
  std::map<std::uint64_t, SubscriptionWatch*> watches_;
  std::uint64_t nextId_ = 1;
  struct tmr reaper_{};
  // The unsolicited NOTIFY.
  struct ::sip_request* unsolicited_ = nullptr;
  struct tmr retry_{};
  unsigned attempts_ = 0;
  bool again_ = false;  // the counts changed while one was in flight
  std::uint32_t cseq_ = 0;
};

// Runs when the last reference to a watch is dropped, which can be after the notifier has gone;
// owner is then nullptr.
void SubscriptionWatchGone(void* arg) {
  auto* watch = static_cast<SubscriptionWatch*>(arg);
  if (watch->owner) watch->owner->WatchGone(watch->id);
}

}  // namespace

MwiNotifier::~MwiNotifier() = default;

std::unique_ptr<MwiNotifier> MwiNotifier::Open(struct ::sip* stack, const MwiConfig& config, int& err) {
  auto n = std::make_unique<LibreMwi>(stack, config);
  err = n->Start();
  if (err) return nullptr;
  return n;
}

}  // namespace corvane::platform::sip

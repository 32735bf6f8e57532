/*
 * Keeps a call's session alive by a cycle of timer, refresh and rearming. An UPDATE rearms the
 * timer only once its final answer is in, which may change the interval or hand the refreshing
 * over; a re-INVITE rearms it as soon as the stack accepts it. Failures stop the cycle and reach
 * the owner through a hook.
 */
#include "platform/sip/libre/libre_session_refresh.h"

#include "platform/sip/session_timer.h"
#include "platform/sip/sip_text.h"

#include <re.h>

namespace corvane::platform::sip {

// The stack holds this address as callback argument, and those of `timer` and `request`, so it
// must not move while either is pending.
struct SessionRefresher::State {
  static void OnTimer(void* arg) { static_cast<State*>(arg)->Refresh(); }
  static void OnResponse(int err, const sip_msg* msg, void* arg) { static_cast<State*>(arg)->Answered(err, msg); }

  void Schedule() {
    tmr_start(&timer, RefreshAfterMs(interval), &State::OnTimer, this);
  }

  void Refresh() {
    if (useUpdate) {
      // A refresh of ours: the refresher is this request's client.
      const int err = sip_drequestf(&request, stack, true, "UPDATE", sipsess_dialog(sess), 0, nullptr, nullptr,
                                    &State::OnResponse, this,
                                    "Contact: <%s>\r\nSession-Expires: %u;refresher=uac\r\nSupported: timer\r\n"
                                    "Content-Length: 0\r\n\r\n",
                                    contactUri.c_str(), interval);
      if (err) Lost();
      return;
    }
    const std::string sdp = hooks.currentSdp ? hooks.currentSdp() : std::string();
    mbuf* mb = mbuf_alloc(sdp.size() + 1);
    int err = mb ? mbuf_write_mem(mb, reinterpret_cast<const uint8_t*>(sdp.data()), sdp.size()) : ENOMEM;
    if (!err) {
      // Writing left the position at the end; the stack reads from it, so without this the offer
      // would be empty.
      mb->pos = 0;
      // Its answer reaches the call as any other; a 408 or 481 ends the
      // session in the stack.
      err = sipsess_modify(sess, mb);
    }
    mem_deref(mb);
    if (err) return Lost();
    Schedule();
  }

  void Answered(int err, const sip_msg* msg) {
    // Provisional answers leave the timer unarmed; the final one decides.
    if (!err && msg && msg->scode < 200) return;
    if (err || !msg || msg->scode == 408 || msg->scode == 481) return Lost();
    if (msg->scode >= 300) {
      // UPDATE refused (405, 501...): the session goes on, refreshed by
      // re-INVITE from now on.
      useUpdate = false;
      // The refused UPDATE refreshed nothing, so the re-INVITE goes at once; with `useUpdate`
      // still set this would repeat the UPDATE.
      return Refresh();
    }
    SessionTimerRequest agreed;
    if (const sip_hdr* se = sip_msg_xhdr(msg, "Session-Expires"))
      ReadSessionExpires(std::string_view(se->val.p, se->val.l), agreed);
    if (agreed.sessionExpires && *agreed.sessionExpires > 0) interval = *agreed.sessionExpires;
    // We sent the request, so "uas" is the far end: "600;refresher=uas" hands over 600 and leaves
    // our timer unarmed.
    if (SameText(agreed.refresher, "uas") && hooks.handedOver) return hooks.handedOver(interval);
    Schedule();
  }

  void Lost() {
    tmr_cancel(&timer);
    if (hooks.lost) hooks.lost();
  }

  struct ::sip* stack = nullptr;
  // Borrowed: no reference is taken here.
  struct ::sipsess* sess = nullptr;
  std::string contactUri;
  bool useUpdate = false;
  Hooks hooks;
  std::uint32_t interval = 0;
  struct ::sip_request* request = nullptr;
  struct tmr timer {};
};

SessionRefresher::SessionRefresher(struct ::sip* stack, struct ::sipsess* sess, std::string contactUri,
                                   bool useUpdate, Hooks hooks)
    : s_(std::make_unique<State>()) {
  // Stop() cancels this timer even if Start() never ran.
  tmr_init(&s_->timer);
  s_->stack = stack;
  s_->sess = sess;
  s_->contactUri = std::move(contactUri);
  s_->useUpdate = useUpdate;
  s_->hooks = std::move(hooks);
}

SessionRefresher::~SessionRefresher() { Stop(); }

// Calling it again replaces the pending deadline, but leaves an UPDATE in flight alone.
void SessionRefresher::Start(std::uint32_t interval) {
  s_->interval = interval;
  s_->Schedule();
}

void SessionRefresher::Stop() {
  tmr_cancel(&s_->timer);
  // Letting go of a request in flight forgets its answer.
  s_->request = static_cast<struct ::sip_request*>(mem_deref(s_->request));
}

}  // namespace corvane::platform::sip

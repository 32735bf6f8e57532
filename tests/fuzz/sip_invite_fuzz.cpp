// Fuzz target for what a SIP line reads of hostile SIP: the request as the
// stack parses it, the caller identification taken from it, its SDP offer
// answered by a call's media, the dial string and response mappings. A
// crash, a sanitizer report or a hang is a finding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "corvane/platform/clock.h"
#include "platform/sip/call_mapping.h"
#include "platform/sip/caller_id.h"
#include "platform/sip/libre/libre_media.h"
#include "platform/sip/libre/libre_runtime.h"
#include "platform/sip/libre/libre_sip.h"

namespace {

namespace pf = corvane::platform;

struct Stack {
  std::shared_ptr<pf::sip::StackThread> thread;
  std::unique_ptr<pf::sip::MediaSession> media;
};

Stack& TheStack() {
  static Stack* s = [] {
    auto* st = new Stack();
    pf::Clock::UseRealTime();
    if (pf::sip::StackThread::Attach(st->thread) == 0) {
      int err = 0;
      st->media = pf::sip::MediaSession::Open("127.0.0.1", {}, err);
    }
    return st;
  }();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Stack& stack = TheStack();
  pf::sip::InviteRequest invite;
  if (!pf::sip::ReadInvite(data, size, invite)) return 0;
  const pf::telephony::PartyId caller = pf::sip::CallerOf(invite);
  if (caller.number.size() > pf::sip::kMaxPartyText || caller.name.size() > pf::sip::kMaxPartyText) __builtin_trap();
  for (const std::string& pai : invite.assertedIdentities) {
    pf::sip::NameAddress a;
    (void)pf::sip::ParseNameAddress(pai, a);
  }
  std::string uri;
  pf::sip::SipAccountConfig account;
  account.registrar = "sip:127.0.0.1:5090";
  if (pf::sip::DialTarget(invite.fromUser, account, uri) && uri.find_first_of("\r\n\" <>") != std::string::npos)
    __builtin_trap();
  (void)pf::sip::StateForRefusal(static_cast<std::uint16_t>(size));
  if (stack.media && invite.sdpBody) {
    std::string answer;
    if (stack.media->AnswerOffer(invite.body, answer) == 0) {
      const auto& n = stack.media->negotiated();
      if (n.codec == pf::sip::G711::kNone || n.payloadType < 0) __builtin_trap();
    }
  }
  return 0;
}

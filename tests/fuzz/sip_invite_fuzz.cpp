// Fuzz target for what a SIP line reads of hostile SIP: the screening of
// each datagram before the stack takes it (the checks and the responses
// they give), the request as the stack parses it, the caller identification
// taken from it, its SDP offer split into streams and answered by a call's
// media, the dial string and response mappings, and RFC 4733 events read
// from its bytes. A crash, a sanitizer report, a broken invariant or a hang
// is a finding.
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
#include "platform/sip/media_crypto.h"
#include "platform/sip/request_check.h"
#include "platform/sip/rtp_events.h"
#include "platform/sip/sdp_streams.h"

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

// The m= lines of an SDP text.
std::size_t Streams(std::string_view sdp) {
  std::size_t n = sdp.substr(0, 2) == "m=" ? 1 : 0;
  for (std::size_t at = sdp.find("\nm="); at != std::string::npos; at = sdp.find("\nm=", at + 1)) ++n;
  return n;
}

// The screen's promises: a response is a SIP status line with a code the
// checks give, nothing passes with a response, and a request that passes
// is one the stack parses.
void CheckScreening(const std::uint8_t* data, std::size_t size) {
  const pf::sip::ScreenResult s = pf::sip::ScreenDatagram(data, size);
  if (s.passes && !s.response.empty()) __builtin_trap();
  if (!s.response.empty()) {
    if (s.response.rfind("SIP/2.0 ", 0) != 0 || s.response.size() < 12) __builtin_trap();
    static const std::string kCodes[] = {"400", "406", "415", "416", "420", "505"};
    bool known = false;
    for (const std::string& c : kCodes) known = known || s.response.compare(8, 3, c) == 0;
    if (!known) __builtin_trap();
  }
  pf::sip::StartLine line;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (s.passes && pf::sip::ReadStartLine(text, line)) {
    pf::sip::InviteRequest parsed;
    if (!pf::sip::ReadInvite(reinterpret_cast<const std::uint8_t*>(s.datagram.data()), s.datagram.size(), parsed))
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Stack& stack = TheStack();
  CheckScreening(data, size);
  pf::sip::ReceivedEvents events;
  for (std::size_t at = 0; at + 8 <= size && at < 64; at += 8) {
    const std::uint32_t ts = std::uint32_t(data[at]) << 8 | data[at + 1];
    events.Take(ts, data + at + 2, 6, [](int event, bool) {
      if (event < 0 || event > 255) __builtin_trap();
    });
  }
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
  // Every stream offered keeps its line, in its place, in what the stack reads.
  if (Streams(pf::sip::OfferForStack(invite.body)) != Streams(invite.body)) __builtin_trap();
  // Every a=crypto value the line takes writes back as it was read.
  for (std::size_t at = invite.body.find("a=crypto:"); at != std::string::npos; at = invite.body.find("a=crypto:", at + 1)) {
    const std::size_t end = invite.body.find_first_of("\r\n", at);
    const auto c = pf::sip::ReadCrypto(std::string_view(invite.body).substr(at + 9, end == std::string::npos ? end : end - at - 9));
    if (!c) continue;
    const auto again = pf::sip::ReadCrypto(pf::sip::CryptoValue(c->tag, c->suite, c->key));
    if (!again || again->tag != c->tag || again->suite != c->suite || again->key != c->key) __builtin_trap();
  }
  // An answer with SRTP gives our key, an a=crypto line; one without, none
  // (a declined stream's m= line repeats whatever the offer's said, so
  // only a line of its own counts). A session of its
  // own for each input, as a call's first offer: what an earlier input left
  // in a shared one would make a finding that its input alone does not show.
  if (stack.thread && invite.sdpBody) {
    int err = 0;
    pf::sip::MediaOptions srtp;
    srtp.srtp = pf::sip::SrtpPolicy::kOffer;
    if (auto session = pf::sip::MediaSession::Open("127.0.0.1", srtp, err)) {
      std::string answer;
      if (session->AnswerOffer(invite.body, answer) == 0 &&
          session->negotiated().srtp != (answer.find("\na=crypto:") != std::string::npos))
        __builtin_trap();
    }
  }
  if (stack.media && invite.sdpBody) {
    std::string answer;
    if (stack.media->AnswerOffer(invite.body, answer) == 0) {
      const auto& n = stack.media->negotiated();
      if (n.codec == pf::sip::AudioCodec::kNone || n.payloadType < 0) __builtin_trap();
    }
  }
  return 0;
}

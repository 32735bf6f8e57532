// SRTP with SDES keys on a SIP line: the answer each policy gives each kind
// of offer (written out by hand), an SRTP stream without a usable key
// giving way to a plain one, our key fresh for every call and never
// the caller's, and baresip calling with SRTP it will not do without, its
// audio heard both ways.
#include <algorithm>

#include <gtest/gtest.h>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sip_line.h"
#include "platform/sip/media_crypto.h"
#include "tests/sip/baresip_call_fixture.h"
#include "tests/sip/baresip_peer.h"
#include "tests/sip/raw_call_fixture.h"

namespace corvane::platform::sip {
void PrintTo(SrtpPolicy p, std::ostream* out) {
  *out << (p == SrtpPolicy::kOff ? "off" : p == SrtpPolicy::kOffer ? "offer" : "required");
}
}  // namespace corvane::platform::sip

namespace {

namespace pf = corvane::platform;
namespace sip = corvane::platform::sip;
using namespace std::chrono_literals;
using corvane::testing::BaresipPeer;
using corvane::testing::BodyOf;
using corvane::testing::FreeLoopbackPort;
using corvane::testing::RawSipCaller;
using corvane::testing::RunLoopUntil;
using corvane::testing::StatusLine;

constexpr const char* kTheirKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd";

// An offer of G.711 over `profile` with `crypto` (a=crypto lines).
std::string Offer(const std::string& profile, const std::string& crypto) {
  return "v=0\r\no=caller 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
         std::to_string(FreeLoopbackPort()) + " " + profile + " 0\r\na=rtpmap:0 PCMU/8000\r\n" + crypto;
}

// The a=crypto values of an SDP body.
std::vector<std::string> CryptoOf(const std::string& sdp) {
  std::vector<std::string> out;
  for (std::size_t at = sdp.find("a=crypto:"); at != std::string::npos; at = sdp.find("a=crypto:", at + 1))
    out.push_back(sdp.substr(at + 9, sdp.find("\r\n", at) - at - 9));
  return out;
}

struct OfferCase {
  const char* what;
  std::string profile, crypto;
  // Per policy (off, offer, required): 0 refused with 488, else the tag
  // our a=crypto answers (-1: plain RTP, no a=crypto).
  int off, offer, required;
};

class SipSrtp : public corvane::testing::RawCallTest, public ::testing::WithParamInterface<sip::SrtpPolicy> {
 protected:
  SipSrtp() { config.srtp = GetParam(); }
  int Expected(const OfferCase& c) const {
    return GetParam() == sip::SrtpPolicy::kOff ? c.off : GetParam() == sip::SrtpPolicy::kOffer ? c.offer : c.required;
  }
};

TEST_P(SipSrtp, EachOfferIsAnsweredAsThePolicySays) {
  const std::string key80 = std::string("a=crypto:4 AES_CM_128_HMAC_SHA1_80 inline:") + kTheirKey + "\r\n";
  const std::string key32 = std::string("a=crypto:9 AES_CM_128_HMAC_SHA1_32 inline:") + kTheirKey + "|2^31\r\n";
  const std::string key256 = std::string("a=crypto:1 AES_256_CM_HMAC_SHA1_80 inline:") + kTheirKey + kTheirKey + "\r\n";
  const OfferCase cases[] = {
      {"plain RTP", "RTP/AVP", "", -1, -1, 0},
      {"RTP/AVP with a key", "RTP/AVP", key80, -1, 4, 4},
      {"SRTP", "RTP/SAVP", key80, 0, 4, 4},
      {"SRTP, the first key unusable", "RTP/SAVP", key256 + key32 + key80, 0, 9, 9},
      {"SRTP without a key", "RTP/SAVP", "", 0, 0, 0},
  };
  std::vector<std::string> ourKeys;
  int n = 0;
  for (const OfferCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string callId = "srtp-" + std::to_string(++n);
    std::string invite;
    const std::string r = Call(callId, invite, Offer(c.profile, c.crypto));
    const int wanted = Expected(c);
    if (wanted == 0) {
      EXPECT_EQ(StatusLine(r), "SIP/2.0 488 Not Acceptable Here");
      if (!r.empty()) caller->Send(RawSipCaller::AckOf(invite, r));
      continue;
    }
    ASSERT_EQ(StatusLine(r), "SIP/2.0 200 OK");
    const std::string sdp = BodyOf(r);
    EXPECT_NE(sdp.find(" " + c.profile + " "), std::string::npos) << "answered in the offer's profile";
    const std::vector<std::string> crypto = CryptoOf(sdp);
    if (wanted < 0) {
      EXPECT_TRUE(crypto.empty()) << "plain RTP";
    } else {
      ASSERT_EQ(crypto.size(), 1u);
      const auto ours = sip::ReadCrypto(crypto[0]);
      ASSERT_TRUE(ours.has_value()) << "a key the caller can use";
      EXPECT_EQ(ours->tag, static_cast<unsigned>(wanted));
      EXPECT_EQ(crypto[0].find(kTheirKey), std::string::npos) << "our own key, not the caller's";
      ourKeys.push_back(crypto[0].substr(crypto[0].find("inline:")));
    }
    HangUp(callId, invite, r);
  }
  std::sort(ourKeys.begin(), ourKeys.end());
  EXPECT_EQ(std::adjacent_find(ourKeys.begin(), ourKeys.end()), ourKeys.end()) << "a new key for every call";
}

// An SRTP stream without a key the line can use, offered ahead of a plain
// one: declined with port 0 and the plain one answered, unless SRTP is
// required (then the plain one is refused too).
TEST_P(SipSrtp, AnSrtpStreamWithoutAKeyGivesWayToAPlainOneAfterIt) {
  const std::string plain = "m=audio " + std::to_string(FreeLoopbackPort()) + " RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
  std::string invite;
  const std::string r = Call("srtp-keyless", invite, Offer("RTP/SAVP", plain));
  if (GetParam() == sip::SrtpPolicy::kRequired) {
    EXPECT_EQ(StatusLine(r), "SIP/2.0 488 Not Acceptable Here");
    if (!r.empty()) caller->Send(RawSipCaller::AckOf(invite, r));
    return;
  }
  ASSERT_EQ(StatusLine(r), "SIP/2.0 200 OK");
  const std::string sdp = BodyOf(r);
  const std::size_t savp = sdp.find("m=audio 0 RTP/SAVP ");
  const std::size_t avp = sdp.find(" RTP/AVP 0");
  ASSERT_NE(savp, std::string::npos) << sdp;
  ASSERT_NE(avp, std::string::npos) << sdp;
  EXPECT_LT(savp, avp) << "the streams in the order offered";
  EXPECT_EQ(sdp.find("m=audio 0 RTP/AVP"), std::string::npos) << "the plain stream answered with a port";
  EXPECT_TRUE(CryptoOf(sdp).empty());
  HangUp("srtp-keyless", invite, r);
}

INSTANTIATE_TEST_SUITE_P(Policies, SipSrtp,
                         ::testing::Values(sip::SrtpPolicy::kOff, sip::SrtpPolicy::kOffer, sip::SrtpPolicy::kRequired),
                         [](const ::testing::TestParamInfo<sip::SrtpPolicy>& p) {
                           return p.param == sip::SrtpPolicy::kOff     ? std::string("Off")
                                  : p.param == sip::SrtpPolicy::kOffer ? std::string("Offer")
                                                                       : std::string("Required");
                         });

// baresip will have SRTP or no call, and the line requires it: the call
// is up only with SRTP both ways, and each side hears the other's tone
// only when it decrypts what the other encrypted.
class SipSrtpBaresip : public corvane::testing::BaresipCall {
 protected:
  SipSrtpBaresip() { config.srtp = sip::SrtpPolicy::kRequired; }
};

TEST_F(SipSrtpBaresip, BaresipCallsWithMandatorySrtpAndBothSidesHearTheOther) {
  BaresipPeer::Options o;
  o.mediaenc = "srtp-mand";
  ExpectCallFromBaresip(o, "sip:corvane@127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(sip::SipLineTrafficOf(0).rtpIgnored, 0u) << "every packet authenticated";
}

TEST_F(SipSrtpBaresip, TheLineCallsBaresipWithSrtpItRequires) {
  BaresipPeer::Options o;
  o.mediaenc = "srtp-mand";
  ExpectCallToBaresip(o);
  EXPECT_EQ(sip::SipLineTrafficOf(0).rtpIgnored, 0u) << "every packet authenticated";
}

}  // namespace

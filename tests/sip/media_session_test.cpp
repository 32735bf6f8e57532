// A call's media as the SIP stack carries it: the SDP answer to an offer,
// RTP accepted only from the negotiated address (or, with symmetric RTP,
// from where the far end's audio really comes), the jitter buffer, and
// sending to the far end.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/platform/message_loop.h"
#include "platform/sip/libre/libre_media.h"
#include "platform/sip/libre/libre_runtime.h"
#include "support/platform_fixture.h"
#include "tests/sip/sipp_peer.h"
#include "tests/sip/udp_peer.h"

namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;
using corvane::testing::RunLoopUntil;
using corvane::testing::UdpPeer;
using pf::sip::G711;
using pf::sip::MediaSession;

std::string Offer(std::uint16_t port, const std::string& formats, const std::string& extra = "") {
  return "v=0\r\no=peer 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
         std::to_string(port) + " RTP/AVP " + formats + "\r\n" + extra;
}

std::vector<std::uint8_t> RtpPacket(std::uint8_t pt, std::uint16_t seq, std::uint8_t fill, std::size_t size = 160) {
  std::vector<std::uint8_t> p = {0x80, pt, std::uint8_t(seq >> 8), std::uint8_t(seq), 0, 0, 0, std::uint8_t(seq),
                                 0x12, 0x34, 0x56, 0x78};
  p.resize(12 + size, fill);
  return p;
}

class SipMedia : public corvane::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    pf::Clock::UseRealTime();
    ASSERT_EQ(pf::sip::StackThread::Attach(stack), 0);
    int err = 0;
    media = MediaSession::Open("127.0.0.1", {}, err);
    ASSERT_TRUE(media) << err;
  }
  void TearDown() override {
    media.reset();
    stack.reset();
    PlatformTest::TearDown();
  }
  std::shared_ptr<pf::sip::StackThread> stack;
  std::unique_ptr<MediaSession> media;
};

TEST_F(SipMedia, AnswersWithTheOfferersFirstG711AndTelephoneEvents) {
  std::string answer;
  ASSERT_EQ(media->AnswerOffer(Offer(40000, "18 8 0 101", "a=rtpmap:101 telephone-event/8000\r\n"), answer), 0);
  EXPECT_EQ(media->negotiated().codec, G711::kALaw);
  EXPECT_EQ(media->negotiated().payloadType, 8);
  EXPECT_EQ(media->negotiated().telephoneEvent, 101);
  EXPECT_EQ(media->negotiated().remotePort, 40000);
  // Our formats in the offerer's order; G.729 is not ours to take.
  const auto m = answer.find("m=audio ");
  ASSERT_NE(m, std::string::npos) << answer;
  EXPECT_EQ(answer.substr(m, answer.find("\r\n", m) - m),
            "m=audio " + std::to_string(media->LocalPort()) + " RTP/AVP 8 0 101")
      << answer;
}

TEST_F(SipMedia, OffersItCannotTakeAreRefused) {
  std::string answer;
  EXPECT_EQ(media->AnswerOffer(Offer(40000, "18"), answer), EPROTO) << "no G.711";
  EXPECT_EQ(media->AnswerOffer("this is not SDP", answer), EPROTO);
  EXPECT_EQ(media->AnswerOffer(Offer(0, "0"), answer), EPROTO) << "a refused stream";
  EXPECT_EQ(media->negotiated().codec, G711::kNone);
}

TEST_F(SipMedia, OnlyTheNegotiatedPeersRtpIsTaken) {
  UdpPeer peer, stranger;
  std::string answer;
  ASSERT_EQ(media->AnswerOffer(Offer(peer.port(), "0"), answer), 0);
  stranger.SendTo(media->LocalPort(), RtpPacket(0, 1, 0x11));
  stranger.SendTo(media->LocalPort(), RtpPacket(0, 2, 0x11));
  peer.SendTo(media->LocalPort(), RtpPacket(0, 3, 0x22));
  peer.SendTo(media->LocalPort(), RtpPacket(0, 4, 0x23));
  peer.SendTo(media->LocalPort(), std::vector<std::uint8_t>(5, 0x80));  // too short for RTP
  peer.SendTo(media->LocalPort(), RtpPacket(0, 5, 0x24, 1400));         // larger than any G.711 packet
  ASSERT_TRUE(RunLoopUntil([&] { return media->counters().received + media->counters().ignored >= 3; }, 3s));
  RunLoopUntil([] { return false; }, 50ms);  // whatever else was on its way
  EXPECT_EQ(media->counters().received, 2u);
  // The stranger's packets never reach the call: its socket is connected
  // to the peer. What is ignored is the peer's oversized packet (the stack
  // drops the short one itself).
  EXPECT_EQ(media->counters().ignored, 1u);
  std::vector<std::uint8_t> payload;
  ASSERT_TRUE(media->NextAudio(payload));
  EXPECT_EQ(payload, std::vector<std::uint8_t>(160, 0x22));
  EXPECT_FALSE(media->NextAudio(payload)) << "the jitter buffer keeps one packet in hand";
  peer.SendTo(media->LocalPort(), RtpPacket(0, 6, 0x25));
  ASSERT_TRUE(RunLoopUntil([&] { return media->counters().received == 3; }, 3s));
  ASSERT_TRUE(media->NextAudio(payload));
  EXPECT_EQ(payload, std::vector<std::uint8_t>(160, 0x23));
}

TEST_F(SipMedia, SendsToTheNegotiatedPeer) {
  UdpPeer peer;
  std::string answer;
  const std::vector<std::uint8_t> audio(160, 0x55);
  EXPECT_NE(media->SendAudio(audio.data(), audio.size()), 0) << "nowhere to send before the offer";
  ASSERT_EQ(media->AnswerOffer(Offer(peer.port(), "8"), answer), 0);
  ASSERT_EQ(media->SendAudio(audio.data(), audio.size()), 0);
  ASSERT_EQ(media->SendAudio(audio.data(), audio.size()), 0);
  std::vector<std::vector<std::uint8_t>> got(2);
  ASSERT_TRUE(RunLoopUntil([&] { return peer.Receive(got[0]); }, 3s));
  ASSERT_TRUE(RunLoopUntil([&] { return peer.Receive(got[1]); }, 3s));
  for (auto& p : got) {
    ASSERT_EQ(p.size(), 12u + 160u);
    EXPECT_EQ(p[1] & 0x7F, 8) << "PCMA";
    EXPECT_EQ(std::vector<std::uint8_t>(p.begin() + 12, p.end()), audio);
  }
  EXPECT_TRUE(got[0][1] & 0x80) << "marker on the first packet";
  const auto ts = [](const std::vector<std::uint8_t>& p) {
    return std::uint32_t(p[4]) << 24 | std::uint32_t(p[5]) << 16 | std::uint32_t(p[6]) << 8 | p[7];
  };
  EXPECT_EQ(ts(got[1]) - ts(got[0]), 160u);
  EXPECT_EQ(media->counters().sent, 2u);
}

}  // namespace

// A call's media as the SIP stack carries it: the SDP answer to an offer,
// RTP accepted only from the negotiated address (or, with symmetric RTP,
// from where the far end's audio really comes), the jitter buffer, and
// sending to the far end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
using pf::sip::AudioCodec;
using pf::sip::MediaOptions;
using pf::sip::MediaSession;
using pf::sip::SipCodec;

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

// What an offer is answered with: the first of our codecs (in our order)
// it carries, that one alone named in the answer, with telephone events.
struct CodecCase {
  const char* name;
  std::vector<SipCodec> ours;
  std::string formats;  // the offer's m= line formats
  std::string maps;     // its rtpmap lines
  AudioCodec codec;     // kNone: refused
  int payloadType;
  std::string answered;  // the answer's m= line formats
};

void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

class SipMediaCodecs : public SipMedia, public ::testing::WithParamInterface<CodecCase> {
 protected:
  void SetUp() override {
    SipMedia::SetUp();
    MediaOptions options;
    options.codecs = GetParam().ours;
    int err = 0;
    media = MediaSession::Open("127.0.0.1", options, err);
    ASSERT_TRUE(media) << err;
  }
};

TEST_P(SipMediaCodecs, TheAnswerTakesOurFirstCodecTheOfferHas) {
  const CodecCase& c = GetParam();
  std::string answer;
  const int err = media->AnswerOffer(Offer(40000, c.formats, c.maps), answer);
  if (c.codec == AudioCodec::kNone) {
    EXPECT_EQ(err, EPROTO) << "answered: " << answer;
    return;
  }
  ASSERT_EQ(err, 0);
  EXPECT_EQ(media->negotiated().codec, c.codec);
  EXPECT_EQ(media->negotiated().payloadType, c.payloadType);
  const auto m = answer.find("m=audio ");
  ASSERT_NE(m, std::string::npos) << answer;
  EXPECT_EQ(answer.substr(m, answer.find("\r\n", m) - m),
            "m=audio " + std::to_string(media->LocalPort()) + " RTP/AVP " + c.answered)
      << answer;
}

const std::vector<SipCodec> kDefault{SipCodec::kPcmu, SipCodec::kPcma, SipCodec::kG722};
const std::vector<SipCodec> kWideFirst{SipCodec::kG722, SipCodec::kPcmu, SipCodec::kPcma};
const std::string kEvents = "a=rtpmap:101 telephone-event/8000\r\n";
const std::string kG722Map = "a=rtpmap:9 G722/8000\r\n";

INSTANTIATE_TEST_SUITE_P(
    Offers, SipMediaCodecs,
    ::testing::Values(
        CodecCase{"CallersOrderDoesNotCount", kDefault, "18 8 0 101", kEvents, AudioCodec::kMuLaw, 0, "0 101"},
        CodecCase{"G711BeforeG722ByDefault", kDefault, "9 8", kG722Map, AudioCodec::kALaw, 8, "8"},
        CodecCase{"OnlyG722", kDefault, "9 101", kG722Map + kEvents, AudioCodec::kG722, 9, "9 101"},
        CodecCase{"G722WithoutItsRtpmap", kDefault, "9", "", AudioCodec::kG722, 9, "9"},
        CodecCase{"WidebandFirst", kWideFirst, "0 8 9 101", kEvents + kG722Map, AudioCodec::kG722, 9, "9 101"},
        // G.722's SDP clock is 8000: one naming its sampling rate is not it.
        CodecCase{"G722AtAWrongClock", kWideFirst, "9 0", "a=rtpmap:9 G722/16000\r\n", AudioCodec::kMuLaw, 0,
                  "0"},
        CodecCase{"OnlyOursCount", {SipCodec::kPcma}, "0 8", "", AudioCodec::kALaw, 8, "8"},
        CodecCase{"NoneOfOurs", {SipCodec::kG722}, "0 8 101", kEvents, AudioCodec::kNone, -1, ""}),
    [](const ::testing::TestParamInfo<CodecCase>& i) { return std::string(i.param.name); });

// Calls we place offer our codecs in our order, and take the one the
// answer names first.
TEST_F(SipMedia, OurOfferListsOurCodecsInOrderAndTheAnswerPicks) {
  MediaOptions options;
  options.codecs = {SipCodec::kG722, SipCodec::kPcma};
  int err = 0;
  media = MediaSession::Open("127.0.0.1", options, err);
  ASSERT_TRUE(media) << err;
  std::string offer;
  ASSERT_EQ(media->MakeOffer(offer), 0);
  const auto m = offer.find("m=audio ");
  ASSERT_NE(m, std::string::npos) << offer;
  EXPECT_EQ(offer.substr(m, offer.find("\r\n", m) - m),
            "m=audio " + std::to_string(media->LocalPort()) + " RTP/AVP 9 8 101");
  EXPECT_NE(offer.find("a=rtpmap:9 G722/8000"), std::string::npos) << offer;
  ASSERT_EQ(media->TakeAnswer(Offer(40000, "8 9", kG722Map)), 0);
  EXPECT_EQ(media->negotiated().codec, AudioCodec::kALaw);
  EXPECT_EQ(media->TakeAnswer(Offer(40000, "0")), EPROTO) << "PCMU is not ours";
}

TEST_F(SipMedia, OffersItCannotTakeAreRefused) {
  std::string answer;
  EXPECT_EQ(media->AnswerOffer(Offer(40000, "18"), answer), EPROTO) << "no G.711";
  EXPECT_EQ(media->AnswerOffer("this is not SDP", answer), EPROTO);
  EXPECT_EQ(media->AnswerOffer(Offer(0, "0"), answer), EPROTO) << "a refused stream";
  EXPECT_EQ(media->negotiated().codec, AudioCodec::kNone);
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
  const auto next = [&] {
    const auto p = media->NextAudio();
    return std::vector<std::uint8_t>(p.begin(), p.end());
  };
  EXPECT_EQ(next(), std::vector<std::uint8_t>(160, 0x22));
  EXPECT_TRUE(next().empty()) << "the jitter buffer keeps one packet in hand";
  peer.SendTo(media->LocalPort(), RtpPacket(0, 6, 0x25));
  ASSERT_TRUE(RunLoopUntil([&] { return media->counters().received == 3; }, 3s));
  EXPECT_EQ(next(), std::vector<std::uint8_t>(160, 0x23));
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

namespace {

TEST_F(SipMedia, AStreamItCannotUseIsDeclinedAndTheAudioAnswered) {
  std::string answer;
  // A video stream whose rtpmap has no clock rate, ahead of the audio, and
  // an application stream after it.
  const std::string offer = "v=0\r\no=peer 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                            "m=video 40002 RTP/AVP 96\r\na=rtpmap:96 H264\r\na=fmtp:96 profile-level-id=???\r\n"
                            "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n"
                            "m=application 40004 UDP/BFCP *\r\na=floorctrl:c-s\r\n";
  ASSERT_EQ(media->AnswerOffer(offer, answer), 0) << answer;
  EXPECT_EQ(media->negotiated().codec, AudioCodec::kMuLaw);
  EXPECT_EQ(media->negotiated().remotePort, 40000);
  std::vector<std::string> streams;
  for (std::size_t at = answer.find("m="); at != std::string::npos; at = answer.find("\r\nm=", at + 1)) {
    if (answer.compare(at, 2, "m=") != 0) at += 2;
    streams.push_back(answer.substr(at, answer.find(' ', answer.find(' ', at) + 1) - at));
  }
  EXPECT_EQ(streams, (std::vector<std::string>{"m=video 0", "m=audio " + std::to_string(media->LocalPort()),
                                               "m=application 0"}))
      << answer;
}

TEST_F(SipMedia, EachPollTakesABoundedShareOfWhatWaits) {
  UdpPeer peer;
  std::string answer;
  ASSERT_EQ(media->AnswerOffer(Offer(peer.port(), "0"), answer), 0);
  media->SetPolled(true);
  // More than one poll takes, within what the socket's buffer holds.
  constexpr unsigned kSent = MediaSession::kMaxPolledPackets + 36;
  for (unsigned i = 0; i < kSent; ++i) peer.SendTo(media->LocalPort(), RtpPacket(0, std::uint16_t(i), 0x11));
  media->Poll();
  EXPECT_EQ(media->counters().received, MediaSession::kMaxPolledPackets);
  media->Poll();
  EXPECT_EQ(media->counters().received, kSent) << "the rest waited for the next poll";
}

// The far end's port refused one of our packets (its socket went, then
// came back): the error that leaves on our socket must not stand before the
// audio it sends next.
TEST_F(SipMedia, APacketOfOursRefusedHoldsUpNothingThatArrivesAfterIt) {
  auto gone = std::make_unique<UdpPeer>();
  const std::uint16_t port = gone->port();
  std::string answer;
  ASSERT_EQ(media->AnswerOffer(Offer(port, "0"), answer), 0);
  media->SetPolled(true);
  gone.reset();
  const std::vector<std::uint8_t> audio(160, 0x55);
  ASSERT_EQ(media->SendAudio(audio.data(), audio.size()), 0);  // refused by ICMP, on its way back
  // The far end again, on the same port.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  at.sin_port = htons(port);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
  sockaddr_in to = at;
  to.sin_port = htons(media->LocalPort());
  for (std::uint16_t seq = 1; seq <= 2; ++seq) {
    const std::vector<std::uint8_t> p = RtpPacket(0, seq, 0x33);
    ASSERT_EQ(sendto(fd, p.data(), p.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(p.size()));
  }
  close(fd);
  media->Poll();
  EXPECT_EQ(media->counters().received, 2u) << "both were read in the poll that met the error";
}

TEST_F(SipMedia, EachEventTimestampIsAKeyPressEvenWithoutItsEndPackets) {
  UdpPeer peer;
  std::string answer;
  ASSERT_EQ(media->AnswerOffer(Offer(peer.port(), "0 101", "a=rtpmap:101 telephone-event/8000\r\n"), answer), 0);
  std::vector<std::string> seen;
  media->SetEventHandler([&](char d, bool end) { seen.push_back(std::string(1, d) + (end ? " end" : " start")); });
  // RFC 4733 packets: key, end bit and volume, duration; the timestamp of
  // each packet of one press is the press's start.
  const auto event = [](std::uint16_t seq, std::uint32_t ts, std::uint8_t key, bool end, std::uint16_t duration) {
    std::vector<std::uint8_t> p = {0x80, 101, std::uint8_t(seq >> 8), std::uint8_t(seq), std::uint8_t(ts >> 24),
                                   std::uint8_t(ts >> 16), std::uint8_t(ts >> 8), std::uint8_t(ts), 0x12, 0x34, 0x56,
                                   0x78, key, std::uint8_t((end ? 0x80 : 0) | 10), std::uint8_t(duration >> 8),
                                   std::uint8_t(duration)};
    return p;
  };
  std::uint16_t seq = 1;
  // Three presses of 5: the first two lose their end packets; the third
  // ends, its end sent three times.
  for (std::uint32_t ts : {8000u, 16000u, 24000u})
    for (std::uint16_t d : {160, 320, 480}) peer.SendTo(media->LocalPort(), event(seq++, ts, 5, false, d));
  for (int i = 0; i < 3; ++i) peer.SendTo(media->LocalPort(), event(seq++, 24000, 5, true, 800));
  ASSERT_TRUE(RunLoopUntil([&] { return media->counters().received == seq - 1u; }, 3s));
  EXPECT_EQ(seen, (std::vector<std::string>{"5 start", "5 end", "5 start", "5 end", "5 start", "5 end"}));
}

class SipMediaSymmetric : public SipMedia {
 protected:
  void SetUp() override {
    SipMedia::SetUp();
    int err = 0;
    pf::sip::MediaOptions options;
    options.symmetricRtp = true;
    options.callerAddress = "127.0.0.1";
    media = MediaSession::Open("127.0.0.1", options, err);
    ASSERT_TRUE(media) << err;
  }
};

// A caller behind NAT: its SDP names one port, its audio comes from another.
TEST_F(SipMediaSymmetric, TheAudioIsTakenFromWhereItComesAndAnsweredThere) {
  UdpPeer named, natted, stranger;
  std::string answer;
  ASSERT_EQ(media->AnswerOffer(Offer(named.port(), "0"), answer), 0);
  const std::vector<std::uint8_t> audio(160, 0x55);
  ASSERT_EQ(media->SendAudio(audio.data(), audio.size()), 0);
  std::vector<std::uint8_t> got;
  ASSERT_TRUE(RunLoopUntil([&] { return named.Receive(got); }, 3s)) << "before its audio, to where the SDP says";
  natted.SendTo(media->LocalPort(), RtpPacket(0, 1, 0x21));
  natted.SendTo(media->LocalPort(), RtpPacket(0, 2, 0x22));
  ASSERT_TRUE(RunLoopUntil([&] { return media->counters().received == 2; }, 3s));
  // From now on only the caller's real address counts, both ways.
  stranger.SendTo(media->LocalPort(), RtpPacket(0, 3, 0x99));
  natted.SendTo(media->LocalPort(), RtpPacket(0, 3, 0x23));
  ASSERT_TRUE(RunLoopUntil([&] { return media->counters().received == 3; }, 3s));
  RunLoopUntil([] { return false; }, 50ms);
  EXPECT_EQ(media->counters().received, 3u) << "the stranger's packet never reached the call";
  ASSERT_EQ(media->SendAudio(audio.data(), audio.size()), 0);
  ASSERT_TRUE(RunLoopUntil([&] { return natted.Receive(got); }, 3s));
  EXPECT_EQ(std::vector<std::uint8_t>(got.begin() + 12, got.end()), audio);
  EXPECT_FALSE(named.Receive(got)) << "nothing more to the SDP's port";
  const auto payload = media->NextAudio();
  EXPECT_EQ(std::vector<std::uint8_t>(payload.begin(), payload.end()), std::vector<std::uint8_t>(160, 0x21));
}

}  // namespace

// The compound packets we send, read back by the stack's own decoder (as a
// far end would read them); the round trip and report interval arithmetic;
// and a call's reports on the wire: when they go, what they say of the far
// end's stream and of ours, what the far end's reports give the call's
// figures, and the goodbye.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <re.h>

#include "corvane/platform/message_loop.h"
#include "platform/sip/libre/libre_media.h"
#include "platform/sip/libre/libre_runtime.h"
#include "platform/sip/rtcp_report.h"
#include "support/platform_fixture.h"
#include "tests/sip/sipp_peer.h"  // RunLoopUntil
#include "tests/sip/udp_peer.h"

namespace {

namespace pf = corvane::platform;
namespace sip = corvane::platform::sip;
using namespace std::chrono_literals;
using corvane::testing::RunLoopUntil;
using corvane::testing::UdpPeer;

struct Decoded {
  std::vector<std::uint8_t> types;
  rtcp_rr block{};
  unsigned blocks = 0;
  std::uint32_t ssrc = 0;
  std::uint32_t ntpSeconds = 0, ntpFraction = 0, rtpTimestamp = 0, packets = 0, octets = 0;
  std::string cname;
  std::uint32_t byeSsrc = 0;
  bool whole = false;  // every octet read
};

Decoded Decode(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return {};
  Decoded d;
  mbuf* mb = mbuf_alloc(size);
  (void)mbuf_write_mem(mb, bytes, size);
  mb->pos = 0;
  rtcp_msg* msg = nullptr;
  while (mbuf_get_left(mb) > 0 && rtcp_decode(&msg, mb) == 0) {
    d.types.push_back(static_cast<std::uint8_t>(msg->hdr.pt));
    if (msg->hdr.pt == RTCP_SR) {
      d.ssrc = msg->r.sr.ssrc;
      d.ntpSeconds = msg->r.sr.ntp_sec;
      d.ntpFraction = msg->r.sr.ntp_frac;
      d.rtpTimestamp = msg->r.sr.rtp_ts;
      d.packets = msg->r.sr.psent;
      d.octets = msg->r.sr.osent;
      d.blocks = msg->hdr.count;
      if (d.blocks) d.block = msg->r.sr.rrv[0];
    } else if (msg->hdr.pt == RTCP_RR) {
      d.ssrc = msg->r.rr.ssrc;
      d.blocks = msg->hdr.count;
      if (d.blocks) d.block = msg->r.rr.rrv[0];
    } else if (msg->hdr.pt == RTCP_SDES && msg->hdr.count == 1 && msg->r.sdesv[0].n >= 1 &&
               msg->r.sdesv[0].src == d.ssrc && msg->r.sdesv[0].itemv[0].type == RTCP_SDES_CNAME) {
      d.cname.assign(msg->r.sdesv[0].itemv[0].data, msg->r.sdesv[0].itemv[0].length);
    } else if (msg->hdr.pt == RTCP_BYE && msg->hdr.count == 1) {
      d.byeSsrc = msg->r.bye.srcv[0];
    }
    msg = static_cast<rtcp_msg*>(mem_deref(msg));
  }
  d.whole = mbuf_get_left(mb) == 0;
  mem_deref(mb);
  return d;
}

struct CompoundCase {
  const char* name;
  bool sender;
  bool block;
  bool bye;
  std::string cname;
};

void PrintTo(const CompoundCase& c, std::ostream* os) { *os << c.name; }

class RtcpCompounds : public ::testing::TestWithParam<CompoundCase> {};

TEST_P(RtcpCompounds, ReadBackAsWritten) {
  const CompoundCase& c = GetParam();
  const sip::RtcpSenderInfo sender{0xE1234567, 0x89ABCDEF, 0xDEADBEEF, 250, 40000};
  // A negative cumulative count (duplicates) in its 24 bits.
  const sip::RtcpReportBlock block{0x0BADCAFE, 51, -3, 0x0001FFFF, 77, 0x45670000, 0x00031234};
  sip::RtcpCompound compound;
  compound.ssrc = 0x11223344;
  compound.sender = c.sender ? &sender : nullptr;
  compound.block = c.block ? &block : nullptr;
  compound.cname = c.cname;
  compound.bye = c.bye;
  std::vector<std::uint8_t> out(200, 0xEE);
  const std::size_t size = sip::EncodeRtcp(compound, out);
  ASSERT_GT(size, 0u);
  ASSERT_EQ(size % 4, 0u);
  const Decoded d = Decode(out.data(), size);
  EXPECT_TRUE(d.whole);
  std::vector<std::uint8_t> types = {std::uint8_t(c.sender ? RTCP_SR : RTCP_RR), RTCP_SDES};
  if (c.bye) types.push_back(RTCP_BYE);
  EXPECT_EQ(d.types, types);
  EXPECT_EQ(d.ssrc, 0x11223344u);
  EXPECT_EQ(d.cname, c.cname);
  EXPECT_EQ(d.byeSsrc, c.bye ? 0x11223344u : 0u);
  if (c.sender) {
    EXPECT_EQ(d.ntpSeconds, sender.ntpSeconds);
    EXPECT_EQ(d.ntpFraction, sender.ntpFraction);
    EXPECT_EQ(d.rtpTimestamp, sender.rtpTimestamp);
    EXPECT_EQ(d.packets, sender.packets);
    EXPECT_EQ(d.octets, sender.octets);
  }
  ASSERT_EQ(d.blocks, c.block ? 1u : 0u);
  if (c.block) {
    EXPECT_EQ(d.block.ssrc, block.ssrc);
    EXPECT_EQ(d.block.fraction, block.fraction);
    EXPECT_EQ(d.block.lost, block.lost);
    EXPECT_EQ(d.block.last_seq, block.highest);
    EXPECT_EQ(d.block.jitter, block.jitter);
    EXPECT_EQ(d.block.lsr, block.lsr);
    EXPECT_EQ(d.block.dlsr, block.dlsr);
  }
  // Any smaller room writes nothing.
  for (std::size_t room = 0; room < size; ++room)
    EXPECT_EQ(sip::EncodeRtcp(compound, std::span(out.data(), room)), 0u) << room;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtcpCompounds,
    ::testing::Values(
        // Our names are 24 octets: the SDES chunk ends with two nulls.
        CompoundCase{"SenderWithBlock", true, true, false, "0123abcd4567ef01@corvane"},
        CompoundCase{"SenderAlone", true, false, false, "0123abcd4567ef01@corvane"},
        CompoundCase{"ReceiverWithBlock", false, true, false, "0123abcd4567ef01@corvane"},
        CompoundCase{"ReceiverAlone", false, false, false, "0123abcd4567ef01@corvane"},
        // A name filling its words ends with a whole word of nulls.
        CompoundCase{"NameEndingOnAWord", false, true, false, std::string(26, 'n')},
        CompoundCase{"Goodbye", true, true, true, "0123abcd4567ef01@corvane"}),
    [](const auto& info) { return info.param.name; });

TEST(RtcpCompound, ANameTooLongForItsLengthOctetIsRefused) {
  sip::RtcpCompound compound;
  const std::string name(256, 'x');
  compound.cname = name;
  std::vector<std::uint8_t> out(400);
  EXPECT_EQ(sip::EncodeRtcp(compound, out), 0u);
}

TEST(RtcpArithmetic, RoundTripFromTheEchoedTimes) {
  struct Case {
    std::uint32_t arrival, lsr, dlsr, us;
  };
  for (const Case& c : {
           Case{0x00050000 + 0x1999, 0x00040000, 0x00010000, 99990},  // 1 s held, 0.1 s over
           Case{0x00000800, 0xFFFFF000, 0x00000000, 93750},          // through the wrap: 0x1800
           Case{0x00040000, 0x00040000, 0x00001000, 0},              // delay longer than the time since
           Case{0x00040000, 0x00040000, 0x00000000, 0},
       })
    EXPECT_EQ(sip::RoundTripUs(c.arrival, c.lsr, c.dlsr), c.us) << std::hex << c.arrival << " " << c.lsr;
  EXPECT_EQ(sip::NtpCompact(0x12345678, 0x9ABCDEF0), 0x56789ABCu);
}

TEST(RtcpArithmetic, ReportsComeEveryFiveSecondsSpreadByHalf) {
  EXPECT_EQ(sip::ReportDelayMs(false, 0), 2500u);
  EXPECT_EQ(sip::ReportDelayMs(false, 5000), 7500u);
  EXPECT_EQ(sip::ReportDelayMs(false, 5001), 2500u);
  EXPECT_EQ(sip::ReportDelayMs(true, 0), 5000u);
  EXPECT_EQ(sip::ReportDelayMs(true, 1000), 6000u);
  EXPECT_EQ(sip::ReportDelayMs(true, 1001), 5000u);
  for (std::uint32_t r : {123456789u, 0xFFFFFFFFu}) {
    EXPECT_GE(sip::ReportDelayMs(false, r), 2500u);
    EXPECT_LE(sip::ReportDelayMs(false, r), 7500u);
  }
}

class CallRtcp : public corvane::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    pf::Clock::UseRealTime();
    ASSERT_EQ(sip::StackThread::Attach(stack), 0);
    int err = 0;
    media = sip::MediaSession::Open("127.0.0.1", {}, err);
    ASSERT_TRUE(media) << err;
  }
  void TearDown() override {
    media.reset();
    stack.reset();
    PlatformTest::TearDown();
  }
  // The far end's audio from its RTP socket: PCMU, 160 units apart.
  void SendRtp(std::uint16_t seq) {
    const std::uint32_t ts = 8000u + seq * 160u;
    std::vector<std::uint8_t> p = {0x80,          0,    std::uint8_t(seq >> 8), std::uint8_t(seq),
                                   std::uint8_t(ts >> 24), std::uint8_t(ts >> 16), std::uint8_t(ts >> 8),
                                   std::uint8_t(ts), 0x12,          0x34, 0x56,                   0x78};
    p.resize(12 + 160, 0xFF);
    rtp.SendTo(media->LocalPort(), p);
  }
  Decoded NextReport(std::chrono::milliseconds within) {
    std::vector<std::uint8_t> bytes;
    if (!RunLoopUntil([&] { return rtcp.Receive(bytes); }, within)) return {};
    return Decode(bytes.data(), bytes.size());
  }
  std::shared_ptr<sip::StackThread> stack;
  std::unique_ptr<sip::MediaSession> media;
  UdpPeer rtp, rtcp;
};

TEST_F(CallRtcp, ReportsGoToTheFarEndsRtcpAddressAndItsReportsGiveTheFigures) {
  std::string answer;
  // Its RTCP on a port of its own, not the one above its RTP.
  const std::string offer = "v=0\r\no=far 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
                            std::to_string(rtp.port()) + " RTP/AVP 0\r\na=rtcp:" + std::to_string(rtcp.port()) + "\r\n";
  ASSERT_EQ(media->AnswerOffer(offer, answer), 0);
  const auto start = std::chrono::steady_clock::now();
  // Its packets 1 to 12 with 6 and 7 lost, and 10 twice.
  for (std::uint16_t seq : {1, 2, 3, 4, 5, 8, 9, 10, 10, 11, 12}) SendRtp(seq);
  const std::vector<std::uint8_t> audio(160, 0x55);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(media->SendAudio(audio.data(), audio.size()), 0);
  std::vector<std::uint8_t> first;
  ASSERT_TRUE(RunLoopUntil([&] { return rtp.Receive(first); }, 3s));
  const std::uint32_t ours = std::uint32_t(first[8]) << 24 | std::uint32_t(first[9]) << 16 |
                             std::uint32_t(first[10]) << 8 | first[11];

  // The first report waits out the 5 s minimum (at most 1.2 times it).
  const Decoded sr = NextReport(8s);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 4900ms);
  ASSERT_TRUE(sr.whole);
  ASSERT_EQ(sr.types, (std::vector<std::uint8_t>{RTCP_SR, RTCP_SDES}));
  EXPECT_EQ(sr.ssrc, ours);
  EXPECT_EQ(sr.packets, 3u);
  EXPECT_EQ(sr.octets, 3u * 160u);
  EXPECT_EQ(sr.cname.size(), 24u);
  EXPECT_EQ(sr.cname.find("127.0.0.1"), std::string::npos);
  ASSERT_EQ(sr.blocks, 1u);
  EXPECT_EQ(sr.block.ssrc, 0x12345678u);
  EXPECT_EQ(sr.block.last_seq, 12u);
  EXPECT_EQ(sr.block.lost, 1) << "2 lost, 1 duplicate";
  EXPECT_EQ(sr.block.fraction, 256 / 12);
  EXPECT_EQ(sr.block.lsr, 0u) << "nothing of theirs to echo yet";
  EXPECT_EQ(media->rtcp().reportsSent, 1u);
  EXPECT_EQ(media->rtcp().packetsReceived, 11u);
  EXPECT_EQ(media->rtcp().lostReceived, 1);

  // Its answer: a sender report with a block on our stream that echoes ours
  // as if held 0.25 s.
  const sip::RtcpSenderInfo theirs{0x83AA7E80, 0x40000000, 9000, 11, 11 * 160};
  const sip::RtcpReportBlock onOurs{ours, 64, 7, 3, 80, sip::NtpCompact(sr.ntpSeconds, sr.ntpFraction) - 0x4000, 0x4000};
  sip::RtcpCompound reply;
  reply.ssrc = 0x12345678;
  reply.sender = &theirs;
  reply.block = &onOurs;
  reply.cname = "far@end";
  std::vector<std::uint8_t> bytes(200);
  bytes.resize(sip::EncodeRtcp(reply, bytes));
  rtcp.SendTo(static_cast<std::uint16_t>(media->LocalPort() + 1), bytes);
  ASSERT_TRUE(RunLoopUntil([&] { return media->rtcp().reportsReceived >= 1; }, 3s));
  RunLoopUntil([] { return false; }, 50ms);
  const sip::RtcpReading r = media->rtcp();
  EXPECT_EQ(r.reportsReceived, 1u);
  EXPECT_TRUE(r.peerReported);
  EXPECT_EQ(r.lostByPeer, 7);
  EXPECT_EQ(r.fractionByPeer, 64);
  EXPECT_EQ(r.jitterByPeerUs, 10000u);  // 80 units at 8 kHz
  EXPECT_EQ(r.packetsSent, 3u);
  // Our report's time and now, less the 0.25 s it says it held it.
  EXPECT_GT(r.roundTripUs, 0u);
  EXPECT_LT(r.roundTripUs, 1000000u);

  // The goodbye as the call goes: a receiver report now (nothing sent
  // since), echoing its sender report, with our name and the goodbye.
  media.reset();
  const Decoded bye = NextReport(1s);
  ASSERT_TRUE(bye.whole);
  ASSERT_EQ(bye.types, (std::vector<std::uint8_t>{RTCP_RR, RTCP_SDES, RTCP_BYE}));
  EXPECT_EQ(bye.byeSsrc, ours);
  EXPECT_EQ(bye.cname, sr.cname);
  ASSERT_EQ(bye.blocks, 1u);
  EXPECT_EQ(bye.block.lsr, sip::NtpCompact(theirs.ntpSeconds, theirs.ntpFraction));
  EXPECT_LT(bye.block.dlsr, 0x10000u) << "held less than a second";
  EXPECT_EQ(bye.block.fraction, 0) << "nothing since the last report";
}

}  // namespace

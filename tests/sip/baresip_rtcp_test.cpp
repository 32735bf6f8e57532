// RTCP both ways with baresip: a call long enough for a round of reports;
// the line's figures come from baresip's reports (loss and jitter of our
// audio) and from its own count of baresip's audio, and baresip's summary
// at hang-up shows what our reports told it.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sip_line.h"
#include "tests/sip/baresip_call_fixture.h"
#include "tests/sip/baresip_peer.h"

namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;
using corvane::testing::BaresipCall;
using corvane::testing::BaresipPeer;
using corvane::testing::RunLoopUntil;

std::string Describe(const pf::sip::SipCallQuality& q) {
  char text[400];
  std::snprintf(text, sizeof text,
                "reports %llu sent, %llu received; ours: %llu packets, %llu lost by the far end (%.3f), its "
                "jitter %.2f ms; theirs: %llu packets, %llu lost (%.3f), jitter %.2f ms; round trip %.2f ms\n",
                static_cast<unsigned long long>(q.reportsSent), static_cast<unsigned long long>(q.reportsReceived),
                static_cast<unsigned long long>(q.packetsSent), static_cast<unsigned long long>(q.peerPacketsLost),
                q.peerFractionLost, q.peerJitterMs, static_cast<unsigned long long>(q.packetsReceived),
                static_cast<unsigned long long>(q.packetsLost), q.fractionLost, q.jitterMs, q.roundTripMs);
  return text;
}

class BaresipRtcp : public BaresipCall, public ::testing::WithParamInterface<const char*> {};

// In the clear, and as SRTCP beside SRTP audio.
INSTANTIATE_TEST_SUITE_P(Media, BaresipRtcp, ::testing::Values("", "srtp-mand"),
                         [](const auto& info) { return *info.param ? "Srtp" : "Plain"; });

TEST_P(BaresipRtcp, ReportsGoBothWaysAndGiveTheCallsFigures) {
  tapi->Events.IncomingCall = [this] { tapi->LineAnswer(); };
  // Held until reports have gone both ways, not hung up by the fixture's
  // timer.
  tapi->Events.Connected = [this] { log.push_back("Connected"); };
  BaresipPeer::Options o;
  o.dial = "sip:corvane@127.0.0.1:" + std::to_string(port);
  o.quitAfterSeconds = 20;
  o.rtcpSummary = true;
  o.mediaenc = GetParam();
  BaresipPeer peer(o);
  ASSERT_TRUE(peer.Started());
  ASSERT_TRUE(RunLoopUntil([&] { return Logged("Connected"); }, 8s)) << peer.Output();
  pf::sip::SipCallQuality q;
  // Reports go every five seconds: one each way, and the far end's on our
  // audio.
  const bool reported = RunLoopUntil(
      [&] {
        q = pf::sip::SipLineCallQuality(0);
        return q.reportsSent >= 1 && q.reportsReceived >= 1 && q.peerReported;
      },
      9s);
  tapi->LineDrop();
  ASSERT_TRUE(reported) << Describe(q) << peer.Output();
  EXPECT_TRUE(q.active);
  // Loopback: nothing lost either way, and the timing close.
  EXPECT_GT(q.packetsSent, 200u) << Describe(q);
  EXPECT_EQ(q.octetsSent, q.packetsSent * 160);
  EXPECT_GT(q.packetsReceived, 200u);
  EXPECT_EQ(q.packetsLost, 0u);
  EXPECT_EQ(q.fractionLost, 0.0);
  EXPECT_EQ(q.peerPacketsLost, 0u);
  EXPECT_EQ(q.peerFractionLost, 0.0);
  EXPECT_LT(q.jitterMs, 40.0);
  EXPECT_LT(q.peerJitterMs, 40.0);
  EXPECT_LT(q.roundTripMs, 200.0);  // 0 until a report answers one of ours
  EXPECT_TRUE(RunLoopUntil([&] { return Logged("Idle"); }, 5s));
  const pf::sip::SipLineTraffic t = pf::sip::SipLineTrafficOf(0);
  EXPECT_GE(t.rtcpSent, q.reportsSent);
  EXPECT_GE(t.rtcpReceived, q.reportsReceived);
  EXPECT_FALSE(pf::sip::SipLineCallQuality(0).active);

  // baresip's summary as the call ends: the jitter it gives for its own
  // audio ("JI=" received, sent) comes from our reports alone, the one we
  // measured as the first went.
  std::string out;
  std::string::size_type at = std::string::npos;
  ASSERT_TRUE(RunLoopUntil(
      [&] {
        out = peer.WholeOutput();
        at = out.find("EX=BareSip;CS=");
        return at != std::string::npos && out.find('\n', at) != std::string::npos;
      },
      3s))
      << peer.Output();
  const std::string line = out.substr(at, out.find('\n', at) - at);
  unsigned received = 0, sent = 0;
  int lostReceived = 0, lostSent = 0;
  double jitterReceived = 0, jitterSent = 0;
  const std::string::size_type pr = line.find("PR="), ji = line.find("JI=");
  ASSERT_NE(pr, std::string::npos) << line;
  ASSERT_NE(ji, std::string::npos) << line;
  ASSERT_EQ(std::sscanf(line.c_str() + pr, "PR=%u;PS=%u;PL=%d,%d;", &received, &sent, &lostReceived, &lostSent), 4)
      << line;
  ASSERT_EQ(std::sscanf(line.c_str() + ji, "JI=%lf,%lf;", &jitterReceived, &jitterSent), 2) << line;
  EXPECT_GT(received, 200u) << line;  // our audio reached it
  EXPECT_EQ(lostSent, 0) << line;     // none of its audio lost, as we reported
  EXPECT_NEAR(jitterSent, q.jitterMs, 3.0) << line << "\n" << Describe(q);
}

}  // namespace

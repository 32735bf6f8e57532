// The call's RTCP figures as the host gets them: counts that the reports
// carry signed, fractions in 256ths, times in microseconds.
#include "platform/sip/call_quality.h"

#include <gtest/gtest.h>

namespace {

namespace sip = corvane::platform::sip;

TEST(CallQuality, LossOfReceivedAudioIsAShareOfWhatWasExpected) {
  struct Case {
    std::uint64_t received;
    std::int64_t lost;
    std::uint64_t wantLost;
    double wantFraction;
  } cases[] = {
      {0, 0, 0, 0.0},       // nothing yet: no share, no division by zero
      {90, 10, 10, 0.1},    // 10 of the 100 expected
      {100, -3, 0, 0.0},    // duplicates make the count negative: no loss
      {0, 5, 5, 1.0},       // all that was expected went missing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.received) + " received, " + std::to_string(c.lost) + " lost");
    sip::RtcpReading r;
    r.packetsReceived = c.received;
    r.lostReceived = c.lost;
    const sip::SipCallQuality q = sip::QualityOf(r);
    EXPECT_EQ(q.packetsLost, c.wantLost);
    EXPECT_DOUBLE_EQ(q.fractionLost, c.wantFraction);
  }
}

TEST(CallQuality, TheFarEndsReportCountsOnlyOnceOneHasCome) {
  sip::RtcpReading r;
  r.lostByPeer = 7;
  r.fractionByPeer = 64;
  r.jitterByPeerUs = 2500;
  r.roundTripUs = 1500;
  r.jitterReceivedUs = 125;
  sip::SipCallQuality q = sip::QualityOf(r);
  EXPECT_TRUE(q.active);
  EXPECT_FALSE(q.peerReported);
  EXPECT_EQ(q.peerPacketsLost, 0u);
  EXPECT_EQ(q.peerFractionLost, 0.0);
  EXPECT_DOUBLE_EQ(q.roundTripMs, 1.5);
  EXPECT_DOUBLE_EQ(q.jitterMs, 0.125);

  r.peerReported = true;
  q = sip::QualityOf(r);
  EXPECT_EQ(q.peerPacketsLost, 7u);
  EXPECT_DOUBLE_EQ(q.peerFractionLost, 0.25);
  EXPECT_DOUBLE_EQ(q.peerJitterMs, 2.5);
  r.lostByPeer = -2;  // duplicates of ours at the far end
  EXPECT_EQ(sip::QualityOf(r).peerPacketsLost, 0u);
}

}  // namespace

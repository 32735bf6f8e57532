// Early media: a host that accepts an offered call (LineAccept) has the line
// send 183 Session Progress with its SDP answer and plays into the call
// before it answers; the 200 of the later LineAnswer carries the same
// answer. A caller that gives up meanwhile ends the call with 487, and a
// host that drops it instead of answering refuses it with 480.
#include <gtest/gtest.h>

#include "platform/acm/sample_codec.h"
#include "tests/sip/line_audio_probe.h"
#include "tests/sip/raw_call_fixture.h"

namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;
using corvane::testing::AudioOffer;
using corvane::testing::BodyOf;
using corvane::testing::HeaderOf;
using corvane::testing::LineAudioProbe;
using corvane::testing::RawSipCaller;
using corvane::testing::RunLoopUntil;
using corvane::testing::StatusLine;
using corvane::testing::ToneShare;
using corvane::testing::UdpPeer;

constexpr double kToneHz = 1000;

class SipEarlyMedia : public corvane::testing::RawCallTest {
 protected:
  void SetUp() override {
    RawCallTest::SetUp();
    if (HasFatalFailure()) return;
    tapi->Events.IncomingCall = [this] {
      log.push_back("IncomingCall");
      accept = tapi->LineAccept();
    };
    tapi->Events.ProcNumber = [this](std::int32_t id, std::int32_t result) {
      log.push_back("ProcNumber(" + std::to_string(result) + ")");
      // The line's devices carry the call now: the greeting starts.
      if (id == accept && result == 0) {
        probe = std::make_unique<LineAudioProbe>(kToneHz, 1, 800);
        probe->Start(*tapi);
      }
    };
    tapi->Events.Connected = [this] { log.push_back("Connected"); };
    tapi->Events.Disconnected = [this] {
      log.push_back("Disconnected");
      tapi->LineDrop();
    };
  }

  // Sends the INVITE and waits for the 183 that follows the 180.
  std::string CallUntilProgress(const std::string& callId) {
    invite = caller->Invite(callId, AudioOffer(media.port()));
    caller->Send(invite);
    EXPECT_EQ(StatusLine(caller->Next(callId, 5s)), "SIP/2.0 180 Ringing");
    return caller->Next(callId, 5s);
  }

  // Takes the RTP that has come to the caller's media socket: the packets,
  // and their PCMU audio decoded into `audio`.
  void TakeRtp() {
    std::vector<std::uint8_t> p;
    while (media.Receive(p)) {
      if (p.size() <= 12 || (p[0] & 0xC0) != 0x80 || (p[1] & 0x7F) != 0) continue;
      ++packets;
      const std::int16_t* table = pf::acm::MuLawToLinearTable();
      for (std::size_t i = 12; i < p.size(); ++i) audio.push_back(table[p[i]]);
    }
  }

  UdpPeer media;
  std::unique_ptr<LineAudioProbe> probe;
  std::int32_t accept = 0;
  std::string invite;
  int packets = 0;
  std::vector<std::int16_t> audio;
};

TEST_F(SipEarlyMedia, TheGreetingGoesOutBeforeTheAnswerThatCarriesTheSameSdp) {
  const std::string progress = CallUntilProgress("early-1");
  ASSERT_EQ(StatusLine(progress), "SIP/2.0 183 Session Progress");
  EXPECT_EQ(HeaderOf(progress, "Content-Type"), "application/sdp");
  EXPECT_FALSE(HeaderOf(progress, "Contact").empty());
  EXPECT_NE(BodyOf(progress).find("m=audio "), std::string::npos);
  EXPECT_NE(HeaderOf(progress, "To").find("tag="), std::string::npos) << "183 opens the early dialog";

  // Half a second of the host's tone comes before anything answers.
  EXPECT_TRUE(RunLoopUntil([&] {
    TakeRtp();
    return packets >= 25;
  }, 5s)) << packets << " packets before the answer";
  EXPECT_EQ(std::count(log.begin(), log.end(), "Connected"), 0);
  ASSERT_GE(audio.size(), 8000u / 2);
  // Past the first packets, which may hold silence from before the tone.
  const std::size_t from = audio.size() - 8000 / 4;
  double rms = 0;
  EXPECT_GT(ToneShare(audio.data() + from, 8000 / 4, kToneHz, &rms), 0.8);
  EXPECT_GT(rms, 1000);

  ASSERT_GT(tapi->LineAnswer(), 0);
  const std::string ok = caller->Next("early-1", 5s);
  ASSERT_EQ(StatusLine(ok), "SIP/2.0 200 OK");
  EXPECT_EQ(BodyOf(ok), BodyOf(progress)) << "the answer in the 183 is the answer";
  EXPECT_EQ(HeaderOf(ok, "To"), HeaderOf(progress, "To")) << "the early dialog is the call's";
  caller->Send(RawSipCaller::DialogRequest("ACK", invite, ok, 1));
  EXPECT_TRUE(RunLoopUntil([&] { return !log.empty() && log.back() == "Connected"; }, 5s));
  // The call's audio goes on through the answer.
  const int before = packets;
  EXPECT_TRUE(RunLoopUntil([&] {
    TakeRtp();
    return packets >= before + 10;
  }, 5s));
  EXPECT_EQ(tapi->LineAccept(), pf::LINEERR_INVALCALLSTATE) << "an answered call is no longer offered";
  HangUp("early-1", invite, ok);
}

// How an early call that is never answered ends.
TEST_F(SipEarlyMedia, AnEarlyCallEndsWithoutAnAnswer) {
  struct Case {
    const char* what;
    bool callerCancels;
    const char* final;
  } cases[] = {{"the caller cancels", true, "SIP/2.0 487 Request Terminated"},
               {"the host drops it", false, "SIP/2.0 480 Temporarily Unavailable"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    packets = 0;
    const std::string callId = "early-end-" + std::to_string(++n);
    ASSERT_EQ(StatusLine(CallUntilProgress(callId)), "SIP/2.0 183 Session Progress");
    EXPECT_TRUE(RunLoopUntil([&] {
      TakeRtp();
      return packets >= 5;
    }, 5s));
    std::string final;
    if (c.callerCancels) {
      caller->Send(RawSipCaller::CancelOf(invite));
      for (int i = 0; i < 2; ++i) {
        const std::string r = caller->Next(callId, 5s);
        if (HeaderOf(r, "CSeq") == "1 CANCEL")
          EXPECT_EQ(StatusLine(r), "SIP/2.0 200 OK");
        else
          final = r;
      }
    } else {
      ASSERT_GT(tapi->LineDrop(), 0);
      final = caller->Next(callId, 5s);
    }
    EXPECT_EQ(StatusLine(final), c.final);
    caller->Send(RawSipCaller::AckOf(invite, final));
    EXPECT_TRUE(RunLoopUntil([&] { return !log.empty() && log.back() == "Idle"; }, 5s));
    EXPECT_EQ(std::count(log.begin(), log.end(), "Connected"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Disconnected"), c.callerCancels ? 1 : 0);
    probe.reset();
  }
}

}  // namespace

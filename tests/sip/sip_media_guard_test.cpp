// A call's recording on a SIP line under hostile media, on 127.0.0.1: a
// flood of RTP from another port at the highest rate this machine sends
// leaves what the caller sent recorded exactly, and a caller behind NAT
// (its SDP names a port it does not send from) is recorded with symmetric
// RTP on. The caller is written out by hand; the host answers and records
// through the line's wave-in device.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/acm/sample_codec.h"
#include "tests/sip/line_audio_probe.h"
#include "tests/sip/raw_sip.h"
#include "tests/sip/sip_line_fixture.h"
#include "tests/sip/sipp_peer.h"

namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;
using corvane::testing::AudioOffer;
using corvane::testing::HeaderOf;
using corvane::testing::LineAudioProbe;
using corvane::testing::RawSipCaller;
using corvane::testing::RunLoopUntil;
using corvane::testing::StatusLine;
using corvane::testing::UdpPeer;

constexpr std::size_t kPacket = 160;
constexpr int kPackets = 100;  // two seconds of the caller's audio
// What of it is recorded: the jitter buffer keeps the last packet in hand
// until a next one comes, and none does.
constexpr int kRecordable = kPackets - 1;

// Packet k's G.711 bytes: noise no two packets share.
std::vector<std::uint8_t> Payload(int k) {
  std::vector<std::uint8_t> p(kPacket);
  std::uint32_t x = 0x9E3779B9u * static_cast<std::uint32_t>(k + 1);
  for (auto& b : p) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return p;
}

std::vector<std::uint8_t> Rtp(std::uint16_t seq, std::uint32_t ssrc, const std::vector<std::uint8_t>& payload) {
  const std::uint32_t ts = seq * 160u;
  const std::uint8_t head[12] = {0x80, 0, std::uint8_t(seq >> 8), std::uint8_t(seq), std::uint8_t(ts >> 24),
                                 std::uint8_t(ts >> 16), std::uint8_t(ts >> 8), std::uint8_t(ts),
                                 std::uint8_t(ssrc >> 24), std::uint8_t(ssrc >> 16), std::uint8_t(ssrc >> 8),
                                 std::uint8_t(ssrc)};
  std::vector<std::uint8_t> p(sizeof head + payload.size());
  std::copy(std::begin(head), std::end(head), p.begin());
  std::copy(payload.begin(), payload.end(), p.begin() + sizeof head);
  return p;
}

enum class Flood { kNone, kFromTheStart, kOnceItsAudioFlows };

struct CallOutcome {
  int packetsFound = 0;      // of the caller's, exactly and in order in the recording
  std::uint64_t floodSent = 0;
  double floodSeconds = 0;
  int repliesToCaller = 0;   // the line's RTP where the caller sends from
};

class SipMediaGuard : public corvane::testing::SipLineTest {
 protected:
  void SetUp() override {
    SipLineTest::SetUp();
    tapi->Events.IncomingCall = [this] { tapi->LineAnswer(); };
    tapi->Events.Connected = [this] { probe.Start(*tapi); };
    tapi->Events.Disconnected = [this] { tapi->LineDrop(); };
  }

  // A call whose SDP names `named`'s port while its audio comes from
  // `sender`; with a flood from a third socket if asked.
  CallOutcome RecordACall(UdpPeer& named, UdpPeer& sender, Flood flood) {
    CallOutcome out;
    RawSipCaller caller(port);
    const std::string invite = caller.Invite("guarded-call", AudioOffer(named.port()));
    caller.Send(invite);
    std::string ok;
    RunLoopUntil([&] {
      ok = caller.Next("guarded-call", 100ms);
      return StatusLine(ok) == "SIP/2.0 200 OK" || (!ok.empty() && StatusLine(ok) != "SIP/2.0 180 Ringing");
    }, 5s);
    EXPECT_EQ(StatusLine(ok), "SIP/2.0 200 OK") << ok;
    const std::string body = corvane::testing::BodyOf(ok);
    const std::size_t m = body.find("m=audio ");
    EXPECT_NE(m, std::string::npos) << ok;
    if (m == std::string::npos) return out;
    const auto rtpPort = static_cast<std::uint16_t>(std::stoi(body.substr(m + 8)));
    caller.Send(RawSipCaller::DialogRequest("ACK", invite, ok, 1));
    EXPECT_TRUE(RunLoopUntil([&] { return probe.started(); }, 3s));

    std::atomic<bool> stop{false};
    std::thread flooder;
    const auto startFlood = [&] {
      flooder = std::thread([&] {
        // Batches of datagrams per system call: as fast as this machine sends.
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(rtpPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        auto packet = Rtp(1, 0xBADBAD, std::vector<std::uint8_t>(kPacket, 0x00));
        constexpr unsigned kBatch = 64;
        iovec iov{packet.data(), packet.size()};
        std::array<mmsghdr, kBatch> batch{};
        for (mmsghdr& m : batch) {
          m.msg_hdr.msg_name = &to;
          m.msg_hdr.msg_namelen = sizeof to;
          m.msg_hdr.msg_iov = &iov;
          m.msg_hdr.msg_iovlen = 1;
        }
        const auto start = std::chrono::steady_clock::now();
        // Bounded: three seconds or fifty million packets.
        while (!stop && out.floodSent < 50'000'000 && std::chrono::steady_clock::now() - start < 3s) {
          const int n = sendmmsg(fd, batch.data(), kBatch, 0);
          if (n > 0) out.floodSent += static_cast<unsigned>(n);
        }
        out.floodSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        close(fd);
      });
    };
    if (flood == Flood::kFromTheStart) startFlood();
    // The caller's audio, one packet every 20 ms.
    const auto first = std::chrono::steady_clock::now();
    int sent = 0;
    RunLoopUntil([&] {
      while (sent < kPackets && std::chrono::steady_clock::now() >= first + sent * 20ms) {
        sender.SendTo(rtpPort, Rtp(std::uint16_t(sent), 0x5EED, Payload(sent)));
        ++sent;
        if (sent == 5 && flood == Flood::kOnceItsAudioFlows) startFlood();
      }
      std::vector<std::uint8_t> back;
      while (sender.Receive(back)) ++out.repliesToCaller;
      return sent == kPackets && probe.Full(kBlocks - 1);
    }, 8s);
    stop = true;
    if (flooder.joinable()) flooder.join();
    caller.Send(RawSipCaller::DialogRequest("BYE", invite, ok, 2));
    RunLoopUntil([&] { return StatusLine(caller.Next("guarded-call", 100ms)) == "SIP/2.0 200 OK"; }, 3s);
    probe.Stop();

    // Every packet of the caller, sample for sample, in order.
    std::vector<std::int16_t> recorded;
    for (std::size_t b = 0; b < kBlocks; ++b)
      if (probe.Full(b)) recorded.insert(recorded.end(), probe.block(b).begin(), probe.block(b).end());
    const std::int16_t* expand = pf::acm::MuLawToLinearTable();
    std::size_t from = 0;
    for (int k = 0; k < kPackets; ++k) {
      std::vector<std::int16_t> expected(kPacket);
      const auto p = Payload(k);
      for (std::size_t i = 0; i < kPacket; ++i) expected[i] = expand[p[i]];
      const auto at = std::search(recorded.begin() + static_cast<std::ptrdiff_t>(from), recorded.end(),
                                  expected.begin(), expected.end());
      if (at == recorded.end()) continue;
      ++out.packetsFound;
      from = static_cast<std::size_t>(at - recorded.begin()) + kPacket;
    }
    return out;
  }

  static constexpr std::size_t kBlocks = 3;  // a second each
  LineAudioProbe probe{1000, kBlocks, 8000};
};

TEST_F(SipMediaGuard, AnRtpFloodFromAnotherPortLeavesTheRecordingAsTheCallerSentIt) {
  struct Case {
    const char* what;
    bool symmetric;
    Flood flood;
  } cases[] = {
      {"the SDP's address only, flooded from the call's start", false, Flood::kFromTheStart},
      {"symmetric RTP, flooded once the caller's audio flows", true, Flood::kOnceItsAudioFlows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A line of this configuration for each case.
    TearDown();
    config.symmetricRtp = c.symmetric;
    SetUp();
    UdpPeer caller;
    const CallOutcome o = RecordACall(caller, caller, c.flood);
    RecordProperty(c.symmetric ? "flood_pps_symmetric" : "flood_pps_plain",
                   static_cast<int>(static_cast<double>(o.floodSent) / std::max(o.floodSeconds, 1e-3)));
    EXPECT_GT(o.floodSent, 100'000u) << "a flood, not a trickle";
    EXPECT_EQ(o.packetsFound, kRecordable);
    EXPECT_EQ(pf::sip::SipLineTrafficOf(0).rtpReceived, std::uint64_t{kPackets}) << "nothing of the flood taken";
  }
}

TEST_F(SipMediaGuard, ACallerBehindNatIsRecordedWithSymmetricRtp) {
  ASSERT_TRUE(config.symmetricRtp) << "on by default";
  struct Case {
    const char* what;
    bool symmetric;
    int recorded;
  } cases[] = {{"symmetric RTP", true, kRecordable}, {"only the SDP's port: silence", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    config.symmetricRtp = c.symmetric;
    SetUp();
    UdpPeer named, natted;
    const CallOutcome o = RecordACall(named, natted, Flood::kNone);
    EXPECT_EQ(o.packetsFound, c.recorded);
    if (c.symmetric) {
      EXPECT_GT(o.repliesToCaller, kPackets / 2) << "the line's audio goes where the caller's comes from";
    }
  }
}

}  // namespace

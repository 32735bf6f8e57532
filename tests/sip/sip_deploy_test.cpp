// A SIP line set up as a deployment sets it: its calls' RTP on the ports
// given, its sockets bound to all interfaces while peers are told one
// address, and the configurations it cannot use refused. Peers on
// 127.0.0.1 only.
#include <memory>

#include <gtest/gtest.h>

#include "corvane/platform/sip_line.h"
#include "platform/sip/line_addresses.h"
#include "tests/sip/baresip_call_fixture.h"
#include "tests/sip/raw_call_fixture.h"
#include "tests/sip/raw_sip.h"
#include "tests/sip/sip_line_fixture.h"
#include "tests/sip/sipp_peer.h"

namespace {

namespace pf = corvane::platform;
namespace sip = corvane::platform::sip;
using namespace std::chrono_literals;
using corvane::testing::AudioOffer;
using corvane::testing::BodyOf;
using corvane::testing::FreeLoopbackPort;
using corvane::testing::HeaderOf;
using corvane::testing::RawCallTest;
using corvane::testing::RawSipCaller;
using corvane::testing::RunLoopUntil;
using corvane::testing::SippPeer;
using corvane::testing::StatusLine;

// The port of the m=audio line of an SDP body, 0 without one.
int AudioPort(const std::string& sdp) {
  const std::size_t at = sdp.find("m=audio ");
  return at == std::string::npos ? 0 : std::stoi(sdp.substr(at + 8));
}

struct Unusable {
  const char* what;
  std::string address, advertised;
  std::uint16_t rtpLow = 10000, rtpHigh = 59998;
  sip::SipTransport transport = sip::SipTransport::kUdp;
  std::vector<sip::SipCodec> codecs{sip::SipCodec::kPcmu};
};

// The host of a REGISTER's Contact becomes the advertised address; the
// rest of the message stays as the stack wrote it.
TEST(SipLineSetup, TheContactHostIsReplacedAndNothingElse) {
  const std::string tail = "\r\nCSeq: 1 REGISTER\r\nContent-Length: 0\r\n\r\n";
  struct Case {
    const char* what;
    std::string contact, host, expected;
  } cases[] = {
      {"IPv4", "Contact: <sip:alice@127.0.0.5:5060>;expires=3600", "127.0.0.7",
       "Contact: <sip:alice@127.0.0.7:5060>;expires=3600"},
      {"with a transport", "Contact: <sip:alice@127.0.0.5:5061;transport=tls>", "127.0.0.7",
       "Contact: <sip:alice@127.0.0.7:5061;transport=tls>"},
      {"from IPv6 to IPv4", "Contact: <sip:alice@[::1]:5060>", "127.0.0.7", "Contact: <sip:alice@127.0.0.7:5060>"},
      {"to IPv6", "Contact: <sip:alice@127.0.0.5:5060>", "::1", "Contact: <sip:alice@[::1]:5060>"},
      {"no URI in brackets", "Contact: *", "127.0.0.7", "Contact: *"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = "REGISTER sip:127.0.0.1 SIP/2.0\r\nFrom: <sip:alice@127.0.0.1>\r\n" + c.contact + tail;
    EXPECT_EQ(sip::WithContactHost(message, c.host),
              "REGISTER sip:127.0.0.1 SIP/2.0\r\nFrom: <sip:alice@127.0.0.1>\r\n" + c.expected + tail);
  }
  EXPECT_EQ(sip::WithContactHost("REGISTER sip:x SIP/2.0\r\n\r\nContact: <sip:a@b:1>", "127.0.0.7"),
            "REGISTER sip:x SIP/2.0\r\n\r\nContact: <sip:a@b:1>")
      << "only the headers";
}

TEST(SipLineSetup, ConfigurationsItCannotUseAreRefused) {
  const Unusable cases[] = {
      {"all interfaces, nothing to advertise", "0.0.0.0", ""},
      {"all IPv6 interfaces, nothing to advertise", "::", ""},
      {"all interfaces advertised", "127.0.0.1", "0.0.0.0"},
      {"a name to advertise", "0.0.0.0", "sip.example.invalid"},
      {"a name to bind", "localhost", ""},
      {"an RTP range without an even port", "127.0.0.1", "", 40001, 40001},
      {"an RTP range upside down", "127.0.0.1", "", 40010, 40000},
      {"TLS without certificate and key", "127.0.0.1", "", 10000, 59998, sip::SipTransport::kTls},
      {"no codecs", "127.0.0.1", "", 10000, 59998, sip::SipTransport::kUdp, {}},
      {"a codec twice", "127.0.0.1", "", 10000, 59998, sip::SipTransport::kUdp,
       {sip::SipCodec::kG722, sip::SipCodec::kPcmu, sip::SipCodec::kG722}},
  };
  for (const Unusable& c : cases) {
    sip::SipLineConfig config;
    config.accounts[0].address = c.address;
    config.accounts[0].advertisedAddress = c.advertised;
    config.accounts[0].port = 0;
    config.accounts[0].transport = c.transport;
    config.rtpPortLow = c.rtpLow;
    config.rtpPortHigh = c.rtpHigh;
    config.codecs = c.codecs;
    EXPECT_EQ(sip::InstallSipLines(config), pf::LINEERR_INVALPARAM) << c.what;
  }
}

// One even RTP port for calls on a line that takes two: the first call
// has it, the second finds none free and is refused, and the port serves
// the next call once the first is over.
class SipRtpPorts : public RawCallTest {
 protected:
  SipRtpPorts() {
    rtpPort = FreeLoopbackPort();  // claimed for this process, so no peer takes it
    config.rtpPortLow = rtpPort;
    config.rtpPortHigh = static_cast<std::uint16_t>(rtpPort + 1);
    config.accounts[0].maxCalls = 2;
  }
  std::uint16_t rtpPort = 0;
};

TEST_F(SipRtpPorts, CallsTakeTheRangesPortsAndOneMoreIsRefused) {
  ASSERT_EQ(rtpPort % 2, 0);
  std::string first;
  const std::string ok = Call("deploy-1", first);
  ASSERT_EQ(StatusLine(ok), "SIP/2.0 200 OK");
  EXPECT_EQ(AudioPort(BodyOf(ok)), rtpPort);

  std::string second;
  const std::string refused = Call("deploy-2", second);
  EXPECT_EQ(StatusLine(refused), "SIP/2.0 503 Service Unavailable") << refused;
  if (!refused.empty()) caller->Send(RawSipCaller::AckOf(second, refused));

  HangUp("deploy-1", first, ok);
  std::string third;
  const std::string again = Call("deploy-3", third);
  ASSERT_EQ(StatusLine(again), "SIP/2.0 200 OK");
  EXPECT_EQ(AudioPort(BodyOf(again)), rtpPort);
  HangUp("deploy-3", third, again);
}

// Bound to all interfaces, telling peers 127.0.0.1.
class SipAllInterfaces : public RawCallTest {
 protected:
  SipAllInterfaces() {
    config.accounts[0].address = "0.0.0.0";
    config.accounts[0].advertisedAddress = "127.0.0.1";
  }
};

TEST_F(SipAllInterfaces, ContactAndSdpCarryTheAdvertisedAddress) {
  std::string invite;
  const std::string ok = Call("deploy-any", invite);
  ASSERT_EQ(StatusLine(ok), "SIP/2.0 200 OK");
  EXPECT_EQ(HeaderOf(ok, "Contact"), "<sip:corvane@127.0.0.1:" + std::to_string(port) + ">");
  const std::string sdp = BodyOf(ok);
  EXPECT_NE(sdp.find("c=IN IP4 127.0.0.1\r\n"), std::string::npos) << sdp;
  EXPECT_NE(sdp.find(" IN IP4 127.0.0.1\r\n"), sdp.find("c=")) << "o= names it too:\n" << sdp;
  EXPECT_EQ(sdp.find("0.0.0.0"), std::string::npos) << sdp;
  HangUp("deploy-any", invite, ok);
}

TEST_F(SipAllInterfaces, SippsCallGoesThrough) {
  SippPeer::Options o;
  o.scenario = "caller_hangs_up.xml";
  o.linePort = port;
  SippPeer peer(o);
  ASSERT_TRUE(peer.Started());
  EXPECT_TRUE(RunLoopUntil([&] { return !peer.Running() && !log.empty() && log.back() == "Idle"; }, 12s))
      << peer.Output();
  EXPECT_EQ(peer.ExitStatus(), 0) << peer.Output();
}

// A line over TCP places its calls over TCP too.
class SipTcpBaresip : public corvane::testing::BaresipCall {
 protected:
  SipTcpBaresip() { config.accounts[0].transport = sip::SipTransport::kTcp; }
};

TEST_F(SipTcpBaresip, TheLineCallsBaresipOverTcp) { ExpectCallToBaresip({}); }

}  // namespace

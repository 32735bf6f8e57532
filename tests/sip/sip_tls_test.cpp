// A SIP line over TLS on 127.0.0.1, with a CA the test makes: only clients
// presenting a certificate that CA signed get through the handshake, what
// comes over the stream meets the usual checks, and baresip, presenting
// its certificate, calls the line with its audio heard both ways.
#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sip_line.h"
#include "tests/sip/baresip_call_fixture.h"
#include "tests/sip/baresip_peer.h"
#include "tests/sip/raw_sip.h"
#include "tests/sip/sip_line_fixture.h"
#include "tests/sip/sipp_peer.h"
#include "tests/sip/test_certificates.h"
#include "tests/sip/tls_client.h"

namespace {

namespace pf = corvane::platform;
namespace sip = corvane::platform::sip;
using namespace std::chrono_literals;
using corvane::testing::BaresipPeer;
using corvane::testing::ExchangeOverTls;
using corvane::testing::OptionsOverTls;
using corvane::testing::RunLoopUntil;
using corvane::testing::StatusLine;
using corvane::testing::TestCertificates;
using corvane::testing::TlsOutcome;

// The line on TLS with its certificate, taking clients the test CA signed.
void UseTls(sip::SipAccountConfig& a, const TestCertificates& certificates) {
  a.transport = sip::SipTransport::kTls;
  a.tlsCertificateFile = certificates.Certificate("line");
  a.tlsKeyFile = certificates.Key("line");
  a.tlsCaFile = certificates.CaFile();
}

class SipTls : public corvane::testing::SipLineTest {
 protected:
  static void SetUpTestSuite() { certificates = std::make_unique<TestCertificates>(); }
  static void TearDownTestSuite() { certificates.reset(); }

  SipTls() { UseTls(config.accounts[0], *certificates); }
  void SetUp() override {
    ASSERT_TRUE(certificates->Made()) << certificates->Output();
    SipLineTest::SetUp();
  }

  // One OPTIONS over TLS as the client `name` ("" for none), the line's
  // loop running meanwhile.
  TlsOutcome Ask(const std::string& name, const std::string& callId, std::string request = "") {
    const std::string cert = name.empty() ? "" : certificates->Certificate(name);
    const std::string key = name.empty() ? "" : certificates->Key(name);
    if (request.empty()) request = OptionsOverTls(port, callId);
    auto pending = ExchangeOverTls(port, certificates->CaFile(), cert, key, request);
    EXPECT_TRUE(RunLoopUntil([&] { return pending.wait_for(0s) == std::future_status::ready; }, 8s));
    return pending.get();
  }

  static std::unique_ptr<TestCertificates> certificates;
};

std::unique_ptr<TestCertificates> SipTls::certificates;

TEST_F(SipTls, OnlyClientsWithACertificateTheCaSignedAreServed) {
  struct Case {
    const char* client;
    bool served;
  };
  const Case cases[] = {{"client", true}, {"", false}, {"rogue", false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("client certificate: ") + (*c.client ? c.client : "none"));
    const TlsOutcome o = Ask(c.client, "tls-" + std::to_string(++n));
    EXPECT_TRUE(o.serverVerified || !c.served) << "the line's certificate, for 127.0.0.1, checks out: " << o.error;
    if (c.served)
      EXPECT_EQ(StatusLine(o.response), "SIP/2.0 200 OK") << o.error;
    else
      EXPECT_EQ(o.response, "") << "refused in the handshake";
  }
}

// Without a CA file the line asks no client for a certificate.
class SipTlsWithoutCa : public SipTls {
 protected:
  SipTlsWithoutCa() { config.accounts[0].tlsCaFile.clear(); }
};

TEST_F(SipTlsWithoutCa, ClientsWithoutACertificateAreServed) {
  const TlsOutcome o = Ask("", "tls-no-ca");
  EXPECT_TRUE(o.serverVerified) << o.error;
  EXPECT_EQ(StatusLine(o.response), "SIP/2.0 200 OK") << o.error;
}

// What the stack frames off the stream meets the checks a datagram's
// request meets on UDP.
TEST_F(SipTls, StreamRequestsMeetTheDatagramsChecks) {
  struct Case {
    const char* what;
    std::string from, to, status;
  };
  const Case cases[] = {
      {"a second To", "Call-ID:", "To: <sip:other@127.0.0.1>\r\nCall-ID:", "SIP/2.0 400 Duplicate To Header"},
      {"a CSeq of another method", "CSeq: 1 OPTIONS", "CSeq: 1 INFO", "SIP/2.0 400 CSeq Method Mismatch"},
      {"an extension required", "Max-Forwards:", "Require: x-unknown\r\nMax-Forwards:", "SIP/2.0 420 Bad Extension"},
      {"a URI of another scheme", "OPTIONS sip:corvane@", "OPTIONS tel:5550100;x=", "SIP/2.0 416 Unsupported URI Scheme"},
      // What the stack cannot parse off a stream ends the connection
      // unanswered (on UDP: 505, and an older client is taken).
      {"another SIP version", " SIP/2.0\r\nVia", " SIP/3.0\r\nVia", ""},
      {"a Via without a branch", ";branch=z9hG4bK-", ";received=", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string callId = "tls-check-" + std::to_string(++n);
    std::string request = OptionsOverTls(port, callId);
    request.replace(request.find(c.from), c.from.size(), c.to);
    const TlsOutcome o = Ask("client", callId, request);
    EXPECT_EQ(StatusLine(o.response), c.status) << o.error;
  }
}

// The TLS line's settings for baresip's call.
class SipTlsBaresip : public corvane::testing::BaresipCall {
 protected:
  SipTlsBaresip() {
    certificates = std::make_unique<TestCertificates>();
    UseTls(config.accounts[0], *certificates);
  }
  void SetUp() override {
    ASSERT_TRUE(certificates->Made()) << certificates->Output();
    BaresipCall::SetUp();
  }
  std::unique_ptr<TestCertificates> certificates;
};

TEST_F(SipTlsBaresip, BaresipPresentingItsCertificateCallsTheLine) {
  BaresipPeer::Options o;
  o.certificate = certificates->Both("client");
  ExpectCallFromBaresip(o, "sip:corvane@127.0.0.1:" + std::to_string(port) + ";transport=tls");
}

}  // namespace

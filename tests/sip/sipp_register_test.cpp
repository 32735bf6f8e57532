// A SIP line registering with a registrar (sipp) that asks for digest
// authentication: taken with the right password, refused with a wrong one;
// and its Contact naming the address it advertises.
#include <gtest/gtest.h>

#include "corvane/platform/message_loop.h"
#include "corvane/testing/reset.h"
#include "corvane/platform/sip_line.h"
#include "support/platform_fixture.h"
#include "tests/sip/sipp_peer.h"

namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;
using corvane::testing::RunLoopUntil;
using corvane::testing::SippPeer;

class SipRegister : public corvane::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    pf::Clock::UseRealTime();
  }
};

TEST_F(SipRegister, DigestAnsweredWithTheRightPasswordOnly) {
  // A password made up for this test run; the registrar gets the same.
  const std::string password = "pw-" + std::to_string(pf::Clock::Now().count() % 100000);
  struct Case {
    const char* what;
    std::string lines;
    pf::sip::SipRegistration outcome;
  } cases[] = {{"the right password", password, pf::sip::SipRegistration::kRegistered},
               {"a wrong password", password + "x", pf::sip::SipRegistration::kFailed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SippPeer::Options o;
    o.scenario = "registrar.xml";
    o.extra = {"-set", "pw", password};
    SippPeer registrar(o);
    ASSERT_TRUE(registrar.Started());
    pf::sip::SipLineConfig config;
    config.accounts[0].port = 0;
    config.accounts[0].user = "alice";
    config.accounts[0].registrar = "sip:127.0.0.1:" + std::to_string(registrar.port());
    config.accounts[0].password = c.lines;
    ASSERT_EQ(pf::sip::InstallSipLines(config), 0);
    EXPECT_EQ(pf::sip::SipLineRegistration(0), pf::sip::SipRegistration::kPending);
    EXPECT_TRUE(RunLoopUntil([] { return pf::sip::SipLineRegistration(0) != pf::sip::SipRegistration::kPending; },
                             5s));
    EXPECT_EQ(pf::sip::SipLineRegistration(0), c.outcome);
    EXPECT_TRUE(RunLoopUntil([&] { return !registrar.Running(); }, 5s)) << registrar.Output();
    EXPECT_EQ(registrar.ExitStatus(), 0) << registrar.Output();
    pf::ResetPlatform();
    pf::Clock::UseRealTime();
  }
}

// The registrar is given the address the line advertises, not the one it
// is bound to: the scenario takes the REGISTER only with a Contact at
// 127.0.0.2 (the line is bound to 127.0.0.1).
TEST_F(SipRegister, TheContactCarriesTheAdvertisedAddress) {
  SippPeer::Options o;
  o.scenario = "registrar_checks_contact.xml";
  SippPeer registrar(o);
  ASSERT_TRUE(registrar.Started());
  pf::sip::SipLineConfig config;
  config.accounts[0].port = 0;
  config.accounts[0].user = "alice";
  config.accounts[0].advertisedAddress = "127.0.0.2";
  config.accounts[0].registrar = "sip:127.0.0.1:" + std::to_string(registrar.port());
  ASSERT_EQ(pf::sip::InstallSipLines(config), 0);
  EXPECT_TRUE(RunLoopUntil([] { return pf::sip::SipLineRegistration(0) != pf::sip::SipRegistration::kPending; },
                           5s));
  EXPECT_EQ(pf::sip::SipLineRegistration(0), pf::sip::SipRegistration::kRegistered);
  EXPECT_TRUE(RunLoopUntil([&] { return !registrar.Running(); }, 5s)) << registrar.Output();
  EXPECT_EQ(registrar.ExitStatus(), 0) << registrar.Output();
}

}  // namespace

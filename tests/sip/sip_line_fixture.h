// A cTapi on a SIP line at 127.0.0.1 (any free port), opened as owner, on
// the real clock: the fixture of the tests with real peers.
#pragma once

#include "corvane/platform/sip_line.h"
#include "tests/ctapi/ctapi_fixture.h"

namespace corvane::testing {

class SipLineTest : public CTapiTest {
 protected:
  void SetUp() override {
    CTapiTest::SetUp();
    platform::Clock::UseRealTime();
    config.accounts[0].port = 0;
    config.ringInterval = ringInterval;
    ASSERT_EQ(platform::sip::InstallSipLines(config), 0);
    port = platform::sip::SipLinePort(0);
    ASSERT_NE(port, 0);
    ASSERT_EQ(tapi->LineOpenX(0, 0), 0);
  }

  // How often an offered call rings, and the rest of the line's
  // configuration; a fixture sets them before SetUp.
  platform::Duration ringInterval = std::chrono::seconds(3);
  platform::sip::SipLineConfig config;
  std::uint16_t port = 0;
};

}  // namespace corvane::testing

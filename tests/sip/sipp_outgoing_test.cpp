// Calls the host places from a SIP line to sipp on 127.0.0.1: answered,
// busy, declined, and given up while the callee rings; and dial strings
// that are no address.
#include <algorithm>

#include <gtest/gtest.h>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sip_line.h"
#include "platform/sip/call_mapping.h"
#include "tests/ctapi/ctapi_fixture.h"
#include "tests/sip/sip_line_fixture.h"
#include "tests/sip/sipp_peer.h"

namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;
using corvane::testing::Log;
using corvane::testing::RunLoopUntil;
using corvane::testing::SippPeer;

// The tests here drive the line through `tapi` and judge it by `log`, the ordered list of event
// names, and by sipp's exit status.
class SipOutgoing : public corvane::testing::SipLineTest {
 protected:
  // Leaves `linePort` at 0, so sipp waits for a call instead of placing one. A peer that fails to
  // start is caught later: it counts as not running and its exit status stays -1, which the checks
  // for 0 reject.
  std::unique_ptr<SippPeer> Callee(const char* scenario) {
    SippPeer::Options o;
    o.scenario = scenario;
    return std::make_unique<SippPeer>(o);
  }
  std::u16string AddressOf(const SippPeer& peer) {
    return corvane::text::FromAnsi("sip:callee@127.0.0.1:" + std::to_string(peer.port()));
  }
  // Compares whole entries, so an event logged with arguments is found only by its full text.
  bool Logged(const std::string& e) const { return std::find(log.begin(), log.end(), e) != log.end(); }
};

TEST_F(SipOutgoing, AnsweredThenTheLineHangsUp) {
  auto callee = Callee("callee_answers.xml");
  pf::LONG drop = 0;
  // The test's own handler must log "Connected" itself for the comparison below, and it keeps the
  // request id of the drop because that id is part of the expected log.
  tapi->Events.Connected = [&] {
    log.push_back("Connected");
    drop = tapi->LineDrop();
  };
  const pf::LONG make = tapi->LineMakeCall(AddressOf(*callee));
  // A positive result is the id of a request that completes later; errors are negative.
  ASSERT_GT(make, 0);
  EXPECT_TRUE(RunLoopUntil([&] { return !callee->Running() && Logged("Idle"); }, 10s)) << callee->Output();
  EXPECT_EQ(callee->ExitStatus(), 0) << callee->Output();
  // Compares the full sequence, so an extra, missing or reordered event fails: each request's
  // completion with result 0 has to come before the call state it leads to.
  EXPECT_EQ(log, (Log{"ProcNumber(" + std::to_string(make) + ",0)", "Dialing", "Connected",
                      "ProcNumber(" + std::to_string(drop) + ",0)", "Idle"}));
}

TEST_F(SipOutgoing, RefusedCallsEndWithoutConnecting) {
  struct Case {
    const char* scenario;
  } cases[] = {{"callee_is_busy.xml"}, {"callee_declines.xml"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    // Both cases share one fixture; an "Idle" left from the first would end the second's wait at
    // once.
    log.clear();
    auto callee = Callee(c.scenario);
    const pf::LONG make = tapi->LineMakeCall(AddressOf(*callee));
    ASSERT_GT(make, 0);
    // Busy raises no event of its own, a rejection raises Disconnected;
    // either way the host drops the call afterwards.
    EXPECT_TRUE(RunLoopUntil([&] { return !callee->Running(); }, 10s)) << callee->Output();
    EXPECT_EQ(callee->ExitStatus(), 0) << callee->Output();
    // The result is ignored on purpose: when the callee is busy this runs the full 300 ms, giving
    // a wrong "Disconnected" time to show up before the check below.
    RunLoopUntil([&] { return Logged("Disconnected"); }, 300ms);
    EXPECT_GT(tapi->LineDrop(), 0);
    EXPECT_TRUE(RunLoopUntil([&] { return Logged("Idle"); }, 3s));
    EXPECT_FALSE(Logged("Connected"));
    EXPECT_TRUE(Logged("Dialing"));
    // Checks both directions: the event must be there for the declined call and absent for the
    // busy one.
    EXPECT_EQ(Logged("Disconnected"), std::string(c.scenario) == "callee_declines.xml");
  }
}

TEST_F(SipOutgoing, DroppedWhileTheCalleeRings) {
  auto callee = Callee("callee_never_answers.xml");
  const pf::LONG make = tapi->LineMakeCall(AddressOf(*callee));
  ASSERT_GT(make, 0);
  ASSERT_TRUE(RunLoopUntil([&] { return Logged("Dialing"); }, 5s));
  // The condition is never true, so the loop simply runs for 200 ms. SIP lets a caller send CANCEL
  // only after a provisional response, so the drop has to come after the 180.
  RunLoopUntil([] { return false; }, 200ms);  // the 180 arrives meanwhile
  EXPECT_GT(tapi->LineDrop(), 0);
  EXPECT_TRUE(RunLoopUntil([&] { return !callee->Running() && Logged("Idle"); }, 10s)) << callee->Output();
  EXPECT_EQ(callee->ExitStatus(), 0) << "the callee got our CANCEL: " << callee->Output();
  EXPECT_FALSE(Logged("Connected"));
}

TEST_F(SipOutgoing, ADialStringThatIsNoAddressIsRefusedAtOnce) {
  EXPECT_EQ(tapi->LineMakeCall(u"5550100"), pf::LINEERR_INVALADDRESS);
  // The line break would otherwise start a header of its own in the request.
  EXPECT_EQ(tapi->LineMakeCall(u"sip:bob@host\r\nX-Evil: 1"), pf::LINEERR_INVALADDRESS);
  // Gives a late event the chance to reach the log before it is checked for being empty.
  RunLoopUntil([] { return false; }, 50ms);
  EXPECT_TRUE(log.empty()) << ::testing::PrintToString(log);
}

TEST(SipDialTarget, OnlyAddressesWithAHostAreDialled) {
  const pf::sip::SipAccountConfig account;
  // A scheme is accepted in capitals and kept as typed, a bare user@host gains "sip:", and spaces,
  // line breaks, angle brackets or another scheme are refused. `uri` is compared only for accepted
  // rows.
  struct Case {
    const char* dialled;
    bool ok;
    const char* uri;
  } cases[] = {
      {"sip:bob@127.0.0.1:5070", true, "sip:bob@127.0.0.1:5070"},
      {"SIPS:bob@example.org", true, "SIPS:bob@example.org"},
      {"bob@127.0.0.1", true, "sip:bob@127.0.0.1"},
      {"5550100", false, ""},
      {"", false, ""},
      {"sip:bob@host\r\nX-Evil: 1", false, ""},
      {"sip:bob@host bob", false, ""},
      {"<sip:bob@host>", false, ""},
      {"mailto:bob@host", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialled);
    std::string uri;
    EXPECT_EQ(pf::sip::DialTarget(c.dialled, account, uri), c.ok);
    if (c.ok) {
      EXPECT_EQ(uri, c.uri);
    }
  }
  std::string uri;
  // 306 characters in all, refused for length; the test does not pin the exact limit.
  EXPECT_FALSE(pf::sip::DialTarget("sip:b@" + std::string(300, 'h'), account, uri));
  // With a registrar a bare number becomes a user at the registrar's host and port, while a tel:
  // address is still refused.
  pf::sip::SipAccountConfig registered;
  registered.registrar = "sip:127.0.0.1:5090";
  ASSERT_TRUE(pf::sip::DialTarget("5550100", registered, uri));
  EXPECT_EQ(uri, "sip:5550100@127.0.0.1:5090") << "a number at the registrar";
  EXPECT_FALSE(pf::sip::DialTarget("tel:5550100", registered, uri));
}

// `mode` is read according to `state`: a busy mode for 486 and 600, a disconnect mode for the
// rest. 302 and 699 show that codes without a meaning of their own end as UNKNOWN.
TEST(SipRefusal, FinalResponsesMapToBusyOrADisconnectMode) {
  struct Case {
    std::uint16_t code;
    pf::DWORD state;
    pf::DWORD mode;
  } cases[] = {{486, pf::LINECALLSTATE_BUSY, pf::LINEBUSYMODE_STATION},
               {600, pf::LINECALLSTATE_BUSY, pf::LINEBUSYMODE_STATION},
               {603, pf::LINECALLSTATE_DISCONNECTED, pf::LINEDISCONNECTMODE_REJECT},
               {404, pf::LINECALLSTATE_DISCONNECTED, pf::LINEDISCONNECTMODE_BADADDRESS},
               {480, pf::LINECALLSTATE_DISCONNECTED, pf::LINEDISCONNECTMODE_NOANSWER},
               {488, pf::LINECALLSTATE_DISCONNECTED, pf::LINEDISCONNECTMODE_INCOMPATIBLE},
               {503, pf::LINECALLSTATE_DISCONNECTED, pf::LINEDISCONNECTMODE_UNAVAIL},
               {302, pf::LINECALLSTATE_DISCONNECTED, pf::LINEDISCONNECTMODE_UNKNOWN},
               {699, pf::LINECALLSTATE_DISCONNECTED, pf::LINEDISCONNECTMODE_UNKNOWN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const auto r = pf::sip::StateForRefusal(c.code);
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.mode, c.mode);
  }
}

}  // namespace

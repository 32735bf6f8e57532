// Calls from sipp into a SIP line on 127.0.0.1, as the host sees them
// through cTapi: answered and hung up from either end, given up while
// ringing, declined, refused as busy, and the caller identification.
#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sip_line.h"
#include "tests/ctapi/ctapi_fixture.h"
#include "tests/sip/sip_line_fixture.h"
#include "tests/sip/sipp_peer.h"

namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;
using corvane::testing::Log;
using corvane::testing::RunLoopUntil;
using corvane::testing::SippPeer;

class SipCall : public corvane::testing::SipLineTest {
 protected:
  // Rings come every 200 ms here, so a call that rings for well under a second still gives several
  // to count.
  SipCall() { ringInterval = std::chrono::milliseconds(200); }

  SippPeer::Options Peer(const char* scenario, int pauseMs = 200) {
    SippPeer::Options o;
    o.scenario = scenario;
    o.linePort = port;
    o.pauseMs = pauseMs;
    return o;
  }

  // Runs the loop until sipp has ended and `done` holds (if given).
  void RunUntilEnded(SippPeer& peer, const std::function<bool()>& done = nullptr) {
    // A gtest ASSERT returns from the function it stands in, so this helper has to stay void.
    ASSERT_TRUE(peer.Started());
    // Both ends are waited for: sipp's process may end before the host's last event has been
    // dispatched, and that event arrives only while the loop runs.
    EXPECT_TRUE(RunLoopUntil([&] { return !peer.Running() && (!done || done()); }, 12s)) << peer.Output();
    // sipp exits with 0 only when its call went through the scenario as written, so this checks
    // the messages on the wire while the log checks the host's side.
    EXPECT_EQ(peer.ExitStatus(), 0) << peer.Output();
  }

  bool Logged(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
  // The log without its Ring entries, and how many rings there were.
  Log WithoutRings(int* rings = nullptr) const {
    // How many rings fit into a call depends on timing, so they are counted apart and the rest can
    // be compared exactly, in order.
    Log out;
    int n = 0;
    for (const auto& e : log) {
      // rfind from position 0 is a prefix test: "Ring(1)" counts, "IncomingCall" stays.
      if (e.rfind("Ring(", 0) == 0)
        ++n;
      else
        out.push_back(e);
    }
    if (rings) *rings = n;
    return out;
  }
  void AnswerWhenOffered() {
    // Setting a handler replaces the one that was there, so it logs its own entry. The request's
    // number is kept for matching the ProcNumber that completes it.
    tapi->Events.IncomingCall = [this] {
      log.push_back("IncomingCall");
      answer = tapi->LineAnswer();
    };
  }
  void DropWhenDisconnected() {
    tapi->Events.Disconnected = [this] {
      log.push_back("Disconnected");
      drop = tapi->LineDrop();
    };
  }
  // The entry of a request that succeeded: number 7 gives "ProcNumber(7,0)".
  std::string Reply(pf::LONG id) const { return "ProcNumber(" + std::to_string(id) + ",0)"; }

  // Zero means the request was never made, which is why tests check for a positive number before
  // building a Reply from it.
  pf::LONG answer = 0;
  pf::LONG drop = 0;
};

TEST_F(SipCall, AnsweredThenTheCallerHangsUp) {
  AnswerWhenOffered();
  DropWhenDisconnected();
  SippPeer peer(Peer("caller_hangs_up.xml", 300));
  RunUntilEnded(peer, [&] { return Logged("Idle"); });
  ASSERT_GT(answer, 0);
  ASSERT_GT(drop, 0);
  int rings = 0;
  EXPECT_EQ(WithoutRings(&rings), (Log{"IncomingCall", "CallerID(Ada Lovelace,5550100)", Reply(answer), "Connected",
                                       "Disconnected", Reply(drop), "Idle"}));
  // The call is answered as soon as it is offered, so at most the immediate ring gets in.
  EXPECT_LE(rings, 1);
  EXPECT_EQ(tapi->LineIsConnected(), corvane::CtlFalse);
}

TEST_F(SipCall, AnsweredThenTheLineHangsUp) {
  AnswerWhenOffered();
  // The line ends this call itself, so the log goes from the drop's reply to Idle with no
  // Disconnected between.
  tapi->Events.Connected = [this] {
    log.push_back("Connected");
    drop = tapi->LineDrop();
  };
  SippPeer peer(Peer("caller_waits_for_bye.xml"));
  RunUntilEnded(peer, [&] { return Logged("Idle"); });
  ASSERT_GT(drop, 0);
  EXPECT_EQ(WithoutRings(), (Log{"IncomingCall", "CallerID(Ada Lovelace,5550100)", Reply(answer), "Connected",
                                 Reply(drop), "Idle"}));
}

TEST_F(SipCall, TheCallerGivesUpWhileItRings) {
  DropWhenDisconnected();
  SippPeer peer(Peer("caller_cancels.xml", 700));
  RunUntilEnded(peer, [&] { return Logged("Idle"); });
  int rings = 0;
  EXPECT_EQ(WithoutRings(&rings),
            (Log{"IncomingCall", "CallerID(Ada Lovelace,5550100)", "Disconnected", Reply(drop), "Idle"}));
  // One ring at once, then one every 200 ms until the CANCEL some 700 ms
  // later (later on a loaded machine).
  EXPECT_GE(rings, 3);
  // On time, rings fall at 0, 200, 400 and 600 ms, four in all. The lower bound spares one, the
  // upper one leaves room for a late CANCEL.
  EXPECT_LE(rings, 20);
  // The first ring follows IncomingCall and CallerID, and counting starts at 1.
  EXPECT_EQ(log[2], "Ring(1)");
}

TEST_F(SipCall, DeclinedWhileItRings) {
  // Dropping before any answer declines the call, so neither Connected nor Disconnected is logged.
  tapi->Events.IncomingCall = [this] {
    log.push_back("IncomingCall");
    drop = tapi->LineDrop();
  };
  SippPeer peer(Peer("caller_is_declined.xml"));
  RunUntilEnded(peer, [&] { return Logged("Idle"); });
  ASSERT_GT(drop, 0);
  EXPECT_EQ(WithoutRings(), (Log{"IncomingCall", "CallerID(Ada Lovelace,5550100)", Reply(drop), "Idle"}));
}

TEST_F(SipCall, ACallBeyondTheLinesMaximumIsBusy) {
  DropWhenDisconnected();
  std::unique_ptr<SippPeer> second;
  tapi->Events.IncomingCall = [&] {
    log.push_back("IncomingCall");
    // Starting the second caller from the first one's IncomingCall makes sure the line is already
    // taken. The guard keeps it to one extra caller.
    if (!second) second = std::make_unique<SippPeer>(Peer("caller_gets_busy.xml"));
  };
  // Two seconds of ringing leave the second caller time to be refused and exit while this call
  // still holds the line.
  SippPeer first(Peer("caller_cancels.xml", 2000));
  ASSERT_TRUE(RunLoopUntil([&] { return second && !second->Running(); }, 10s));
  EXPECT_EQ(second->ExitStatus(), 0) << second->Output();
  EXPECT_TRUE(first.Running()) << "the first call still rings";
  RunUntilEnded(first, [&] { return Logged("Idle"); });
  EXPECT_EQ(std::count(log.begin(), log.end(), "IncomingCall"), 1) << "the busy call never reached the host";
}

TEST_F(SipCall, CallerIdentificationFromTheNetwork) {
  // Privacy hides a name and number that From does carry, and an asserted identity wins over
  // From's 100. Rows about From alone fill the header's place with X-Corvane-Test.
  struct Case {
    const char* what;
    const char* from;
    const char* header;
    const char* callerId;
  } cases[] = {
      {"privacy asked", "\"Ada Lovelace\" <sip:5550100@127.0.0.1>", "Privacy: id",
       "CallerID(BLOCKED CALL,BLOCKED CALL)"},
      {"asserted identity", "<sip:100@127.0.0.1>", "P-Asserted-Identity: \"Grace Hopper\" <sip:+15550123@127.0.0.1>",
       "CallerID(Grace Hopper,+15550123)"},
      {"anonymous caller", "\"Anonymous\" <sip:anonymous@anonymous.invalid>", "X-Corvane-Test: 0",
       "CallerID(BLOCKED CALL,BLOCKED CALL)"},
      {"number only", "<sip:5550100@127.0.0.1>", "X-Corvane-Test: 0", "CallerID(UNKNOWN,5550100)"},
  };
  DropWhenDisconnected();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the Idle of the case before would end the wait at once, and its CallerID could
    // pass for this one's.
    log.clear();
    SippPeer::Options o = Peer("caller_cancels.xml", 50);
    o.from = c.from;
    o.hdr1 = c.header;
    SippPeer peer(o);
    RunUntilEnded(peer, [&] { return Logged("Idle"); });
    EXPECT_TRUE(Logged(c.callerId)) << ::testing::PrintToString(log);
  }
}

TEST_F(SipCall, HeldAndTakenOffHoldWithTheFarEndsPendingRequestRetried) {
  AnswerWhenOffered();
  DropWhenDisconnected();
  pf::LONG hold = 0, unhold = 0;
  tapi->Events.Connected = [&] {
    log.push_back("Connected");
    // Connected comes twice, on the answer and again after the unhold. Only the first may hold, or
    // the call would be held anew.
    if (!hold) hold = tapi->lineHold();
  };
  tapi->Events.ProcNumber = [&](std::int32_t id, std::int32_t result) {
    log.push_back("ProcNumber(" + std::to_string(id) + "," + std::to_string(result) + ")");
    // The answer's reply comes through here too, so the number is compared. Taking the call off
    // hold waits until the hold has succeeded.
    if (id == hold && result == 0) unhold = tapi->lineUnhold();
  };
  SippPeer peer(Peer("caller_is_held.xml", 100));
  RunUntilEnded(peer, [&] { return Logged("Idle"); });
  ASSERT_GT(hold, 0);
  ASSERT_GT(unhold, 0);
  EXPECT_EQ(WithoutRings(), (Log{"IncomingCall", "CallerID(Ada Lovelace,5550100)", Reply(answer), "Connected",
                                 Reply(hold), Reply(unhold), "Connected", "Disconnected", Reply(drop), "Idle"}));
}

}  // namespace

// The SIP stack inside the host's message loop: the loop's wait serves the
// stack's sockets, and still ends for posts from other threads and for the
// loop's own timed events; requests the line does not take get a proper SIP
// error at once.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sip_line.h"
#include "support/platform_fixture.h"
#include "tests/sip/sipp_peer.h"
#include "tests/sip/udp_peer.h"

namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;
using corvane::testing::RunLoopUntil;
using corvane::testing::UdpPeer;

std::string Request(const std::string& method, std::uint16_t from, int n) {
  const std::string via = "SIP/2.0/UDP 127.0.0.1:" + std::to_string(from) + ";branch=z9hG4bK-t" + std::to_string(n);
  return method + " sip:corvane@127.0.0.1 SIP/2.0\r\n" + "Via: " + via + "\r\n" +
         "From: <sip:tester@127.0.0.1>;tag=t" + std::to_string(n) + "\r\n" + "To: <sip:corvane@127.0.0.1>\r\n" +
         "Call-ID: loop-test-" + std::to_string(n) + "@127.0.0.1\r\n" + "CSeq: 1 " + method + "\r\n" +
         "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
}

class SipStackLoop : public corvane::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // Comes after the base SetUp, whose reset would undo it. Sockets and other threads move in
    // real time, so the loop's timeouts have to as well.
    pf::Clock::UseRealTime();
    pf::sip::SipLineConfig config;
    // Port 0 leaves the choice to the system, so runs side by side do not collide; the port really
    // bound is read back below.
    config.accounts[0].port = 0;
    ASSERT_EQ(pf::sip::InstallSipLines(config), 0);
    port = pf::sip::SipLinePort(0);
    ASSERT_NE(port, 0);
  }
  // Sends a request and runs the loop until the answer is back.
  std::string Ask(const std::string& request) {
    peer.SendTo(port, request);
    std::string reply;
    // The condition does the receiving itself: `Receive` does not block and returns false until a
    // datagram is there. After three seconds without one the reply stays empty, and the caller's
    // check of the status line fails.
    RunLoopUntil([&] { return peer.Receive(reply); }, 3s);
    return reply;
  }
  std::uint16_t port = 0;
  UdpPeer peer;
};

TEST_F(SipStackLoop, AnotherThreadsPostEndsTheWaitInsideTheStack) {
  std::atomic<bool> ran{false};
  // Taken here because the same call inside the lambda would name the posting thread.
  const pf::ThreadId host = pf::CurrentThreadId();
  std::thread poster([&] {
    // Long enough for the host to be waiting inside the stack.
    std::this_thread::sleep_for(100ms);
    pf::PostTask(host, [&] { ran = true; });
  });
  const auto t0 = std::chrono::steady_clock::now();
  // No tick here: only the post can end this wait before the timeout.
  const bool done = pf::RunUntil([&] { return ran.load(); }, 10s);
  // Read before the join, so that only the wait itself is measured.
  const auto waited = std::chrono::steady_clock::now() - t0;
  poster.join();
  EXPECT_TRUE(done);
  // Five seconds lies well above the 100 ms of the post and well below the 10 s timeout, so a wait
  // that ended only by its timeout fails while a slow machine still passes.
  EXPECT_LT(waited, 5s);
}

TEST_F(SipStackLoop, TimedEventsRunWhileTheStackWaits) {
  bool fired = false;
  const auto t0 = std::chrono::steady_clock::now();
  pf::ScheduleAfter(60ms, [&] { fired = true; });
  EXPECT_TRUE(pf::RunUntil([&] { return fired; }, 10s));
  const auto waited = std::chrono::steady_clock::now() - t0;
  // `t0` is taken before the event is scheduled, so a shorter wait would mean that it ran early.
  EXPECT_GE(waited, 60ms);
  EXPECT_LT(waited, 5s);
}

TEST_F(SipStackLoop, OptionsAnsweredFromTheHostsLoop) {
  const std::string reply = Ask(Request("OPTIONS", peer.port(), 1));
  // `rfind` with position 0 can match only at the start, so 0 means that the reply begins with
  // this line.
  EXPECT_EQ(reply.rfind("SIP/2.0 200 OK\r\n", 0), 0u) << reply;
  EXPECT_NE(reply.find("Allow: INVITE, ACK, CANCEL, BYE, OPTIONS"), std::string::npos) << reply;
}

TEST_F(SipStackLoop, RequestsTheLineDoesNotTakeGetAProperError) {
  struct Case {
    const char* method;
    // The space at the end makes the whole status code count and leaves the reason phrase open.
    const char* status;
  } cases[] = {{"REGISTER", "SIP/2.0 405 "}, {"SUBSCRIBE", "SIP/2.0 400 "}, {"FROBNICATE", "SIP/2.0 501 "},
               {"BYE", "SIP/2.0 481 "},      {"CANCEL", "SIP/2.0 481 "}};
  // Counts from 10 to 14 over the five cases, so no two share a branch or Call-ID.
  int n = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const std::string reply = Ask(Request(c.method, peer.port(), n++));
    EXPECT_EQ(reply.rfind(c.status, 0), 0u) << reply;
  }
}

TEST_F(SipStackLoop, GarbageIsDroppedAndTheLineCarriesOn) {
  // The length 4 keeps the zero bytes, where the bare literal would give an empty string.
  for (const std::string& junk : {std::string("\0\0\0\0", 4), std::string("INVITE\r\n\r\n"),
                                 std::string(3000, 'A'), std::string("SIP/2.0 200 OK\r\nVia: x\r\n\r\n")})
    peer.SendTo(port, junk);
  // An answer to the junk would be waiting ahead of this one and be read in its place, so the
  // check also notices junk that got a reply.
  const std::string reply = Ask(Request("OPTIONS", peer.port(), 99));
  EXPECT_EQ(reply.rfind("SIP/2.0 200 OK\r\n", 0), 0u) << reply;
}

TEST_F(SipStackLoop, OnlyOneThreadRunsTheStack) {
  pf::LONG fromOther = 0;
  std::thread other([&] {
    pf::sip::SipLineConfig config;
    config.accounts[0].port = 0;
    fromOther = pf::sip::InstallSipLines(config);
  });
  // The join orders the other thread's write to `fromOther` before the read below.
  other.join();
  EXPECT_EQ(fromOther, pf::LINEERR_RESOURCEUNAVAIL);
  pf::sip::SipLineConfig none;
  // A default config already holds an account, so the list has to be emptied to get the invalid
  // case.
  none.accounts.clear();
  EXPECT_EQ(pf::sip::InstallSipLines(none), pf::LINEERR_INVALPARAM);
  EXPECT_EQ(pf::sip::SipLinePort(0), port) << "the installed lines stay";
}

}  // namespace

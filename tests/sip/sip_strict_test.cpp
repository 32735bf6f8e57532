// A SIP line strict with what it is sent, on 127.0.0.1: every kind of
// malformed or unsupported request gets its own response at once and never
// becomes a call, the line answers a good call after each, a request of an
// older client (no branch) is taken, and an INVITE flood is answered 503
// with the memory it took given back.
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "tests/sip/raw_sip.h"
#include "tests/sip/sip_line_fixture.h"
#include "tests/sip/sipp_peer.h"

namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;
using corvane::testing::AudioOffer;
using corvane::testing::HeaderOf;
using corvane::testing::RawSipCaller;
using corvane::testing::StatusLine;

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}
// The request with the header line starting `name:` taken out.
std::string Without(std::string text, const std::string& name) {
  const std::size_t at = text.find("\r\n" + name + ":");
  EXPECT_NE(at, std::string::npos) << name;
  if (at != std::string::npos) text.erase(at, text.find("\r\n", at + 2) - at);
  return text;
}
// The request with `line` added after its first line.
std::string With(std::string text, const std::string& line) { return text.insert(text.find("\r\n") + 2, line + "\r\n"); }

class SipStrict : public corvane::testing::SipLineTest {
 protected:
  SipStrict() {
    ringInterval = 200ms;
    config.maxNewCallsPerSecond = 1000;  // the tables' good calls come fast
  }
  void SetUp() override {
    SipLineTest::SetUp();
    tapi->Events.IncomingCall = [this] { ++offered; };
    tapi->Events.Disconnected = [this] { tapi->LineDrop(); };
    caller = std::make_unique<RawSipCaller>(port);
  }

  // Cancels the ringing call of `invite`, and acknowledges the INVITE's
  // 487, which it returns.
  std::string Cancel(const std::string& invite, const std::string& callId) {
    caller->Send(RawSipCaller::CancelOf(invite));
    std::string cancelled, ok;
    for (int i = 0; i < 2; ++i) {
      const std::string r = caller->Next(callId, 3s);
      (HeaderOf(r, "CSeq") == "1 CANCEL" ? ok : cancelled) = r;
    }
    EXPECT_EQ(StatusLine(ok), "SIP/2.0 200 OK");
    EXPECT_EQ(StatusLine(cancelled), "SIP/2.0 487 Request Terminated");
    caller->Send(RawSipCaller::AckOf(invite, cancelled));
    return cancelled;
  }

  // A good call: rings, and ends when the caller cancels it.
  void ExpectAGoodCall(const std::string& callId) {
    const int before = offered;
    const std::string invite = caller->Invite(callId, AudioOffer(40000));
    caller->Send(invite);
    ASSERT_EQ(StatusLine(caller->Next(callId, 3s)), "SIP/2.0 180 Ringing") << "the line answers a good call";
    Cancel(invite, callId);
    EXPECT_TRUE(corvane::testing::RunLoopUntil([&] { return offered == before + 1; }, 3s));
  }

  std::unique_ptr<RawSipCaller> caller;
  int offered = 0;
};

struct BadRequest {
  const char* what;
  std::function<std::string(const std::string& invite)> make;
  const char* status;
  const char* header = "";  // a header line the response must carry
};

TEST_F(SipStrict, EachMalformedOrUnsupportedRequestGetsItsResponseAndTheLineGoesOn) {
  const std::string sdp = AudioOffer(40000);
  const std::string length = "Content-Length: " + std::to_string(sdp.size());
  const BadRequest cases[] = {
      {"a Content-Length beyond the body",
       [&](const std::string& r) { return Replaced(r, length, "Content-Length: " + std::to_string(sdp.size() + 40)); },
       "SIP/2.0 400 Body Shorter Than Content-Length"},
      {"a negative Content-Length", [&](const std::string& r) { return Replaced(r, length, "Content-Length: -5"); },
       "SIP/2.0 400 Bad Content-Length Header"},
      {"two Content-Length headers", [&](const std::string& r) { return With(r, length); },
       "SIP/2.0 400 Duplicate Content-Length Header"},
      {"two From headers", [](const std::string& r) { return With(r, "f: <sip:mallory@127.0.0.1>;tag=m"); },
       "SIP/2.0 400 Duplicate From Header"},
      {"two To headers", [](const std::string& r) { return With(r, "To: <sip:someone@127.0.0.1>"); },
       "SIP/2.0 400 Duplicate To Header"},
      {"two Call-IDs", [](const std::string& r) { return With(r, "i: another@127.0.0.1"); },
       "SIP/2.0 400 Duplicate Call-ID Header"},
      {"two CSeq headers", [](const std::string& r) { return With(r, "CSeq: 2 INVITE"); },
       "SIP/2.0 400 Duplicate CSeq Header"},
      {"no Call-ID", [](const std::string& r) { return Without(r, "Call-ID"); }, "SIP/2.0 400 Missing Call-ID Header"},
      {"no From", [](const std::string& r) { return Without(r, "From"); }, "SIP/2.0 400 Missing From Header"},
      {"no To", [](const std::string& r) { return Without(r, "To"); }, "SIP/2.0 400 Missing To Header"},
      {"no CSeq", [](const std::string& r) { return Without(r, "CSeq"); }, "SIP/2.0 400 Missing CSeq Header"},
      {"no Via", [](const std::string& r) { return Without(r, "Via"); }, "SIP/2.0 400 Missing Via Header"},
      {"a CSeq of another method", [](const std::string& r) { return Replaced(r, "CSeq: 1 INVITE", "CSeq: 1 BYE"); },
       "SIP/2.0 400 CSeq Method Mismatch"},
      {"a From the stack cannot read",
       [](const std::string& r) { return Replaced(r, "From: \"Ada Lovelace\" <sip:5550100@127.0.0.1>", "From: \"<<"); },
       "SIP/2.0 400 Malformed Request"},
      {"a CSeq without a number", [](const std::string& r) { return Replaced(r, "CSeq: 1 INVITE", "CSeq: one INVITE"); },
       "SIP/2.0 400 Malformed Request"},
      {"a Max-Forwards that is no number",
       [](const std::string& r) { return Replaced(r, "Max-Forwards: 70", "Max-Forwards: many"); },
       "SIP/2.0 400 Bad Max-Forwards Header"},
      {"SIP/7.0", [](const std::string& r) { return Replaced(r, "SIP/2.0\r\n", "SIP/7.0\r\n"); },
       "SIP/2.0 505 Version Not Supported"},
      {"a tel: Request-URI",
       [](const std::string& r) { return "INVITE tel:+15550100 SIP/2.0" + r.substr(r.find("\r\n")); },
       "SIP/2.0 416 Unsupported URI Scheme"},
      {"Require: 100rel", [](const std::string& r) { return With(r, "Require: 100rel"); }, "SIP/2.0 420 Bad Extension",
       "Unsupported: 100rel"},
      {"Require: timer with one the line lacks",
       [](const std::string& r) { return With(r, "Require: timer, 100rel"); }, "SIP/2.0 420 Bad Extension",
       "Unsupported: 100rel"},
      {"an unknown option-tag with another",
       [](const std::string& r) { return With(r, "Require: x-corvane-never, 100rel"); }, "SIP/2.0 420 Bad Extension",
       "Unsupported: x-corvane-never, 100rel"},
      {"a text body",
       [](const std::string& r) { return Replaced(r, "Content-Type: application/sdp", "Content-Type: text/plain"); },
       "SIP/2.0 415 Unsupported Media Type", "Accept: application/sdp"},
      {"a multipart body",
       [](const std::string& r) {
         return Replaced(r, "Content-Type: application/sdp", "Content-Type: multipart/mixed;boundary=x");
       },
       "SIP/2.0 415 Unsupported Media Type", "Accept: application/sdp"},
      {"an Accept without SDP", [](const std::string& r) { return With(r, "Accept: text/plain"); },
       "SIP/2.0 406 Not Acceptable"},
  };
  int n = 0;
  for (const BadRequest& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string callId = "bad-" + std::to_string(++n);
    const std::string request = c.make(caller->Invite(callId, sdp));
    caller->Send(request);
    // The response of a request without a Call-ID carries none either.
    std::string response;
    if (request.find("\r\nCall-ID:") == std::string::npos && request.find("\r\ni:") == std::string::npos) {
      corvane::testing::RunLoopUntil([&] { return caller->socket().Receive(response); }, 3s);
    } else {
      response = caller->Next(callId, 3s);
    }
    EXPECT_EQ(StatusLine(response), c.status) << response;
    if (*c.header) {
      EXPECT_NE(response.find(std::string("\r\n") + c.header + "\r\n"), std::string::npos) << response;
    }
    if (request.find("\r\nVia:") != std::string::npos) {
      EXPECT_EQ(HeaderOf(response, "Via"), HeaderOf(request, "Via")) << "the Via as it came";
    }
    ExpectAGoodCall("good-" + std::to_string(n));
    EXPECT_EQ(offered, n) << "only the good calls reached the host";
  }
}

TEST_F(SipStrict, UnusualButGoodRequestsAreCalls) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& invite)> make;
  } cases[] = {
      {"a lower-case version", [](const std::string& r) { return Replaced(r, "SIP/2.0\r\n", "sip/2.0\r\n"); }},
      {"a Content-Length short of what the datagram holds",
       [](const std::string& r) { return r + "this is not the message's"; }},
      {"an Accept that takes SDP among others",
       [](const std::string& r) { return With(r, "Accept: text/plain, application/sdp;level=1"); }},
      {"a video stream the line does not take, with an rtpmap without clock rate", [](const std::string& r) {
         const std::string offer =
             AudioOffer(40000, "m=video 40002 RTP/AVP 96\r\na=rtpmap:96 H264\r\na=fmtp:96 ???\r\n");
         return Replaced(Replaced(r, r.substr(r.find("\r\n\r\n") + 4), offer),
                         HeaderOf(r, "Content-Length"), std::to_string(offer.size()));
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string callId = "odd-" + std::to_string(++n);
    const std::string invite = c.make(caller->Invite(callId, AudioOffer(40000)));
    caller->Send(invite);
    const std::string r = caller->Next(callId, 3s);
    EXPECT_EQ(StatusLine(r), "SIP/2.0 180 Ringing") << r;
    Cancel(invite, callId);
    EXPECT_TRUE(corvane::testing::RunLoopUntil([&] { return offered == n; }, 3s));
  }
}

// RFC 2543 clients send no branch: the INVITE, its retransmission, its
// CANCEL and the ACK are matched from the request itself, and every
// response carries the Via as it came.
TEST_F(SipStrict, AnOlderClientsCallWithoutBranchIsTakenAndCancelled) {
  const std::string callId = "rfc2543-call";
  std::string invite = caller->Invite(callId, AudioOffer(40000));
  invite = Replaced(invite, ";branch=z9hG4bK-" + callId, "");
  const std::string via = HeaderOf(invite, "Via");
  caller->Send(invite);
  const std::string ringing = caller->Next(callId, 3s);
  ASSERT_EQ(StatusLine(ringing), "SIP/2.0 180 Ringing") << ringing;
  EXPECT_EQ(HeaderOf(ringing, "Via"), via);
  caller->Send(invite);  // a retransmission: the same call, ringing again
  const std::string again = caller->Next(callId, 3s);
  EXPECT_EQ(StatusLine(again), "SIP/2.0 180 Ringing") << again;
  EXPECT_EQ(HeaderOf(Cancel(invite, callId), "Via"), via);
  // The ACK ends the 487's retransmissions: none comes after it.
  EXPECT_EQ(caller->Next(callId, 1200ms), "") << "the ACK was matched to the INVITE";
  EXPECT_EQ(offered, 1);
}

// Each of the overload guards on its own, at a bound every INVITE meets:
// the loop behind by any wait at all, or no new call this second.
class SipOverload : public SipStrict, public ::testing::WithParamInterface<int> {
 protected:
  SipOverload() {
    if (GetParam() == 0)
      config.maxQueueWait = pf::Duration(0);
    else
      config.maxNewCallsPerSecond = 0;
  }
};

TEST_P(SipOverload, ANewInviteIsAnswered503WithRetryAfterAndNeverRings) {
  const std::string invite = caller->Invite("overloaded", AudioOffer(40000));
  caller->Send(invite);
  const std::string r = caller->Next("overloaded", 3s);
  EXPECT_EQ(StatusLine(r), "SIP/2.0 503 Service Unavailable") << r;
  EXPECT_EQ(HeaderOf(r, "Retry-After"), std::to_string(config.retryAfterSeconds));
  // Retransmitted, it is refused again, and nothing of it reached the host.
  caller->Send(invite);
  EXPECT_EQ(StatusLine(caller->Next("overloaded", 3s)), "SIP/2.0 503 Service Unavailable");
  EXPECT_EQ(offered, 0);
}

INSTANTIATE_TEST_SUITE_P(Guards, SipOverload, ::testing::Values(0, 1), [](const auto& info) {
  return info.param == 0 ? std::string("TheLoopIsBehind") : std::string("ThisSecondsCallsAreTaken");
});

// A host draining its lines: new INVITEs and OPTIONS get 503 with
// Retry-After, nothing rings; switched back, the line takes calls again.
TEST_F(SipStrict, LinesNotTakingCallsAnswer503UntilSwitchedBack) {
  const auto options = [this](const std::string& callId) {
    return Replaced(Replaced(caller->Invite(callId, ""), "INVITE ", "OPTIONS "), "CSeq: 1 INVITE", "CSeq: 1 OPTIONS");
  };
  pf::sip::SetSipLinesTakingCalls(false);
  caller->Send(caller->Invite("draining", AudioOffer(40000)));
  std::string r = caller->Next("draining", 3s);
  EXPECT_EQ(StatusLine(r), "SIP/2.0 503 Service Unavailable") << r;
  EXPECT_EQ(HeaderOf(r, "Retry-After"), std::to_string(config.retryAfterSeconds));
  caller->Send(options("probe-draining"));
  r = caller->Next("probe-draining", 3s);
  EXPECT_EQ(StatusLine(r), "SIP/2.0 503 Service Unavailable") << r;
  EXPECT_EQ(HeaderOf(r, "Retry-After"), std::to_string(config.retryAfterSeconds));
  EXPECT_EQ(offered, 0);
  pf::sip::SetSipLinesTakingCalls(true);
  caller->Send(options("probe-taking"));
  EXPECT_EQ(StatusLine(caller->Next("probe-taking", 3s)), "SIP/2.0 200 OK");
  ExpectAGoodCall("taking-again");
}

// A caller that did not hear the 503 in time sends its INVITE again after
// the line has room: it is refused the same, not rung for a caller who has
// given up.
TEST_F(SipStrict, ARefusedInviteRetransmittedOnceTheLineHasRoomIsRefusedAgain) {
  pf::sip::SetSipLinesTakingCalls(false);
  const std::string invite = caller->Invite("refused-then-room", AudioOffer(40000));
  caller->Send(invite);
  EXPECT_EQ(StatusLine(caller->Next("refused-then-room", 3s)), "SIP/2.0 503 Service Unavailable");
  pf::sip::SetSipLinesTakingCalls(true);
  caller->Send(invite);
  EXPECT_EQ(StatusLine(caller->Next("refused-then-room", 3s)), "SIP/2.0 503 Service Unavailable");
  EXPECT_EQ(offered, 0);
  ExpectAGoodCall("after-the-refusal");
}

// The line with the overload guard as a user gets it.
class SipFlood : public SipStrict {
 protected:
  SipFlood() { config.maxNewCallsPerSecond = pf::sip::SipLineConfig{}.maxNewCallsPerSecond; }
};

TEST_F(SipFlood, AnInviteFloodIsAnswered503AndItsMemoryGivenBack) {
  // Warm up: the first call's allocations (sockets, the stack's tables)
  // are not the flood's.
  ExpectAGoodCall("warm-up");
  // The calls the flood gets through are declined at once.
  tapi->Events.IncomingCall = [this] {
    ++offered;
    tapi->LineDrop();
  };
  malloc_trim(0);
  const std::size_t before = mallinfo2().uordblks;
  constexpr int kInvites = 4000;  // 2000 a second for two seconds
  std::atomic<bool> done{false};
  std::set<std::string> answered;
  int unavailable = 0, withRetryAfter = 0, taken = 0;
  std::thread flood([&] {
    corvane::testing::UdpPeer peer;
    RawSipCaller shape(port);
    const auto invite = [&](int i) {
      return Replaced(shape.Invite("flood-" + std::to_string(i), AudioOffer(40000)),
                      "127.0.0.1:" + std::to_string(shape.socket().port()), "127.0.0.1:" + std::to_string(peer.port()));
    };
    const auto drain = [&] {
      std::string r;
      while (peer.Receive(r)) {
        const std::string status = StatusLine(r);
        if (status.rfind("SIP/2.0 1", 0) == 0) continue;
        const std::string callId = HeaderOf(r, "Call-ID");
        if (!answered.insert(callId).second) continue;
        if (status == "SIP/2.0 503 Service Unavailable") {
          ++unavailable;
          if (!HeaderOf(r, "Retry-After").empty()) ++withRetryAfter;
        } else if (status == "SIP/2.0 486 Busy Here" || status == "SIP/2.0 603 Decline") {
          ++taken;
          // A declined call's response is sent until it is acknowledged.
          if (status == "SIP/2.0 603 Decline")
            peer.SendTo(port, RawSipCaller::AckOf(invite(std::stoi(callId.substr(6))), r));
        }
      }
    };
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kInvites; ++i) {
      peer.SendTo(port, invite(i));
      drain();
      std::this_thread::sleep_until(start + i * 500us);
    }
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (answered.size() < kInvites && std::chrono::steady_clock::now() < end) {
      drain();
      std::this_thread::sleep_for(1ms);
    }
    done = true;
  });
  corvane::testing::RunLoopUntil([&] { return done.load(); }, 10s);
  flood.join();
  RecordProperty("flood_answered", static_cast<int>(answered.size()));
  RecordProperty("flood_503", unavailable);
  EXPECT_EQ(answered.size(), std::size_t{kInvites}) << "every INVITE answered";
  EXPECT_GT(unavailable, kInvites / 2) << "most refused as overload";
  EXPECT_EQ(withRetryAfter, unavailable);
  EXPECT_GT(taken, 0) << "the line's share of calls was taken";
  EXPECT_EQ(unavailable + taken, kInvites);
  answered.clear();  // the test's own
  // Once the flood is over, what it took is given back.
  corvane::testing::RunLoopUntil([] { return false; }, 300ms);
  malloc_trim(0);
  const std::size_t after = mallinfo2().uordblks;
  RecordProperty("flood_heap_growth_bytes", static_cast<int>(after > before ? after - before : 0));
  EXPECT_LT(after, before + 512 * 1024) << before << " -> " << after;
  // And the line still takes a call.
  tapi->Events.IncomingCall = [this] { ++offered; };
  ExpectAGoodCall("after-the-flood");
}

}  // namespace

// Message-waiting indication on a SIP line at 127.0.0.1, spoken to by hand:
// a subscription gets 200 with its duration and the summary at once, a
// NOTIFY after each change and a final one when it ends (Expires 0, or the
// host closing); other packages and too short a duration are refused; a
// phone that does not subscribe is sent the summary unsolicited, again
// after a refusal.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "corvane/platform/message_loop.h"
#include "platform/sip/request_check.h"
#include "tests/sip/raw_sip.h"
#include "tests/sip/sipp_peer.h"
#include "tests/sip/sip_line_fixture.h"
#include "tests/sip/udp_peer.h"

namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;
using corvane::testing::BodyOf;
using corvane::testing::HeaderOf;
using corvane::testing::RawSipCaller;
using corvane::testing::RunLoopUntil;
using corvane::testing::StatusLine;
using corvane::testing::UdpPeer;

// A granted duration as the stack shows it: what is left of it, in whole
// seconds, so a second less when a millisecond has gone by.
bool Grants(const std::string& expires, int seconds) {
  // The strings are compared whole: for 600 both "600" and "599" pass, while "598", extra text or
  // an absent header fails.
  return expires == std::to_string(seconds) || expires == std::to_string(seconds - 1);
}

// The summary of an account with no messages at all. The line's replies in these tests show that
// the yes or no follows the first count alone: 2/1 gives yes, 0/3 gives no.
constexpr const char* kEmpty = "Messages-Waiting: no\r\nMessage-Account: sip:corvane@127.0.0.1\r\nVoice-Message: 0/0\r\n";

// Plays the phone by hand: one raw socket sends the SUBSCRIBEs and answers the NOTIFYs, and a
// subscription is told apart by its Call-ID.
class SipMwi : public corvane::testing::SipLineTest {
 protected:
  void SetUp() override {
    SipLineTest::SetUp();
    // Comes after the base SetUp, because the line's port is known only once the line is
    // installed.
    phone = std::make_unique<RawSipCaller>(port);
  }

  // A SUBSCRIBE of `callId` outside any dialog, with the extra lines given.
  std::string Subscribe(const std::string& callId, const std::string& lines) const {
    // The phone's real port goes into both Via and Contact, so that responses and the later
    // NOTIFYs reach this socket.
    const std::string me = "127.0.0.1:" + std::to_string(phone->socket().port());
    // The branch, From tag and Call-ID all derive from `callId`, so tests can hold several
    // subscriptions side by side. Each line in `lines` must end in CRLF, since Content-Length
    // follows directly. Refresh rewrites this text by exact match, so a change of wording here
    // must be made there too.
    return "SUBSCRIBE sip:corvane@127.0.0.1:" + std::to_string(port) + " SIP/2.0\r\n" + "Via: SIP/2.0/UDP " + me +
           ";branch=z9hG4bK-" + callId + "-1\r\n" + "From: <sip:phone@127.0.0.1>;tag=p-" + callId + "\r\n" +
           "To: <sip:corvane@127.0.0.1>\r\n" + "Call-ID: " + callId + "\r\n" + "CSeq: 1 SUBSCRIBE\r\n" +
           "Contact: <sip:phone@" + me + ">\r\n" + "Max-Forwards: 70\r\n" + lines + "Content-Length: 0\r\n\r\n";
  }
  // The same subscription's next SUBSCRIBE, in the dialog `ok` made.
  static std::string Refresh(const std::string& first, const std::string& ok, int cseq, const std::string& expires) {
    // Works on a copy of the first request, so each refresh starts from the original text and not
    // from the refresh before it. That request must carry "Expires: 600", or the last swap finds
    // nothing.
    std::string r = first;
    // A lambda returning void, because ASSERT_NE cannot be used in a function that returns a
    // string. A piece that is not found fails the test but leaves only that swap undone; the
    // others still run.
    const auto swap = [&r](const std::string& from, const std::string& to) {
      const std::size_t at = r.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      r.replace(at, from.size(), to);
    };
    // The To of the 200 carries the line's tag, which places the request inside the dialog instead
    // of opening a new one.
    swap("To: <sip:corvane@127.0.0.1>", "To: " + HeaderOf(ok, "To"));
    swap("CSeq: 1 SUBSCRIBE", "CSeq: " + std::to_string(cseq) + " SUBSCRIBE");
    // A new branch makes this a new transaction; with the old one it could pass for a
    // retransmission. The first match is the Via line's end, so with `cseq` 2 "mwi-a-1" becomes
    // "mwi-a-2".
    swap("-1\r\n", "-" + std::to_string(cseq) + "\r\n");
    swap("Expires: 600", "Expires: " + expires);
    return r;
  }
  // The next NOTIFY of `callId`, answered 200.
  std::string Notified(const std::string& callId) {
    const std::string n = phone->Next(callId, 3s);
    // For a request StatusLine gives the request line, so this checks its method. After a timeout
    // `n` is empty, which fails here and is not answered.
    EXPECT_EQ(StatusLine(n).rfind("NOTIFY ", 0), 0u) << n;
    if (!n.empty()) phone->Send(pf::sip::RawResponse(n, 200, "OK"));
    return n;
  }
  // Subscribes as `callId`: the 200, and the first NOTIFY's body.
  std::string Subscribed(const std::string& callId, std::string* body = nullptr) {
    // Keeps to the "Expires: 600" that Refresh looks for, and reads the 200 before the NOTIFY, the
    // order in which the tests expect them.
    const std::string request = Subscribe(callId, "Event: message-summary\r\nExpires: 600\r\n");
    phone->Send(request);
    std::string ok = phone->Next(callId, 3s);
    EXPECT_EQ(StatusLine(ok), "SIP/2.0 200 OK") << ok;
    const std::string n = Notified(callId);
    if (body) *body = BodyOf(n);
    return ok;
  }

  std::unique_ptr<RawSipCaller> phone;
};

TEST_F(SipMwi, SubscriberHearsTheStateThenEachChangeThenTheEnd) {
  const std::string first = Subscribe("mwi-a", "Event: message-summary\r\nExpires: 600\r\n");
  phone->Send(first);
  const std::string ok = phone->Next("mwi-a", 3s);
  ASSERT_EQ(StatusLine(ok), "SIP/2.0 200 OK") << ok;
  EXPECT_TRUE(Grants(HeaderOf(ok, "Expires"), 600)) << ok;
  EXPECT_NE(HeaderOf(ok, "Contact"), "");
  const std::string n1 = Notified("mwi-a");
  EXPECT_EQ(HeaderOf(n1, "Event"), "message-summary");
  EXPECT_EQ(HeaderOf(n1, "Content-Type"), "application/simple-message-summary");
  // Only the prefix is compared, since the seconds left after it vary.
  EXPECT_EQ(HeaderOf(n1, "Subscription-State").rfind("active;expires=", 0), 0u) << n1;
  EXPECT_EQ(BodyOf(n1), kEmpty);
  EXPECT_EQ(pf::sip::SipMessageSubscriptions(0), 1u);

  ASSERT_EQ(pf::sip::SetMessageSummary(0, 2, 1), 0);
  EXPECT_EQ(BodyOf(Notified("mwi-a")),
            "Messages-Waiting: yes\r\nMessage-Account: sip:corvane@127.0.0.1\r\nVoice-Message: 2/1\r\n");
  // The same counts again tell nobody anything; the next change does.
  ASSERT_EQ(pf::sip::SetMessageSummary(0, 2, 1), 0);
  // Had the repeated 2/1 sent a NOTIFY, the next one read would say 2/1 and not 0/3, so the
  // silence is checked without waiting for it.
  ASSERT_EQ(pf::sip::SetMessageSummary(0, 0, 3), 0);
  EXPECT_EQ(BodyOf(Notified("mwi-a")),
            "Messages-Waiting: no\r\nMessage-Account: sip:corvane@127.0.0.1\r\nVoice-Message: 0/3\r\n");

  // A refresh is granted and told the state again; Expires 0 ends it.
  phone->Send(Refresh(first, ok, 2, "1200"));
  const std::string refreshed = phone->Next("mwi-a", 3s);
  EXPECT_EQ(StatusLine(refreshed), "SIP/2.0 200 OK") << refreshed;
  EXPECT_TRUE(Grants(HeaderOf(refreshed, "Expires"), 1200)) << refreshed;
  EXPECT_NE(BodyOf(Notified("mwi-a")).find("Voice-Message: 0/3"), std::string::npos);
  // Built from `first` and `ok` again; only the CSeq, now 3, and the branch move on from the
  // refresh before.
  phone->Send(Refresh(first, ok, 3, "0"));
  const std::string ended = phone->Next("mwi-a", 3s);
  EXPECT_EQ(StatusLine(ended), "SIP/2.0 200 OK") << ended;
  EXPECT_EQ(HeaderOf(ended, "Expires"), "0");
  const std::string last = Notified("mwi-a");
  EXPECT_EQ(HeaderOf(last, "Subscription-State").rfind("terminated", 0), 0u) << last;
  EXPECT_TRUE(RunLoopUntil([] { return pf::sip::SipMessageSubscriptions(0) == 0; }, 3s));
  // Nothing more goes to it.
  ASSERT_EQ(pf::sip::SetMessageSummary(0, 1, 3), 0);
  // An empty string means that nothing came within the 300 ms.
  EXPECT_EQ(phone->Next("mwi-a", 300ms), "");
}

TEST_F(SipMwi, RefusalsOfOtherPackagesAndShortDurations) {
  struct Case {
    const char* callId;
    const char* lines;
    const char* status;
    const char* header;
    // The header that explains each outcome, and its value: 10 seconds is refused with the minimum
    // of 60, while 90000 is accepted but cut to 3600.
    const char* value;
  } cases[] = {
      {"mwi-presence", "Event: presence\r\nExpires: 600\r\n", "SIP/2.0 489 Bad Event", "Allow-Events",
       "message-summary"},
      {"mwi-brief", "Event: message-summary\r\nExpires: 10\r\n", "SIP/2.0 423 Interval Too Brief", "Min-Expires", "60"},
      {"mwi-long", "Event: message-summary\r\nExpires: 90000\r\n", "SIP/2.0 200 OK", "Expires", "3600"},  // or 3599
      {"mwi-noevent", "Expires: 600\r\n", "SIP/2.0 400 Missing Event Header", "Content-Length", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callId);
    phone->Send(Subscribe(c.callId, c.lines));
    const std::string r = phone->Next(c.callId, 3s);
    EXPECT_EQ(StatusLine(r), c.status) << r;
    const std::string value = HeaderOf(r, c.header);
    // A granted duration may already show one second less, so it cannot be compared exactly like
    // the other headers.
    if (std::string(c.header) == "Expires")
      EXPECT_TRUE(Grants(value, std::stoi(c.value))) << r;
    else
      EXPECT_EQ(value, c.value) << r;
  }
  EXPECT_EQ(pf::sip::SipMessageSubscriptions(0), 1u) << "only the long one was taken";
}

TEST_F(SipMwi, AFetchGetsTheStateAsItsFinalNotify) {
  // Set before the fetch, so that 4/0 in the body proves the NOTIFY carries the current state and
  // not an empty one.
  ASSERT_EQ(pf::sip::SetMessageSummary(0, 4, 0), 0);
  phone->Send(Subscribe("mwi-fetch", "Event: message-summary\r\nExpires: 0\r\n"));
  EXPECT_EQ(StatusLine(phone->Next("mwi-fetch", 3s)), "SIP/2.0 200 OK");
  const std::string n = Notified("mwi-fetch");
  EXPECT_EQ(HeaderOf(n, "Subscription-State").rfind("terminated", 0), 0u) << n;
  EXPECT_NE(BodyOf(n).find("Voice-Message: 4/0"), std::string::npos) << n;
}

TEST_F(SipMwi, ClosingHostEndsEverySubscription) {
  std::string body;
  Subscribed("mwi-x", &body);
  EXPECT_EQ(body, kEmpty);
  Subscribed("mwi-y");
  ASSERT_EQ(pf::sip::SipMessageSubscriptions(0), 2u);
  // The phone answers the final NOTIFYs from inside the wait.
  std::string finals;
  // Scheduled beforehand because EndMessageSummaries blocks: the callback has to run from the loop
  // inside that call. `finals` is captured by reference and is read only after the call returns.
  pf::ScheduleAfter(10ms, [&] {
    for (const char* id : {"mwi-x", "mwi-y"}) finals += HeaderOf(Notified(id), "Subscription-State") + "|";
  });
  const auto t0 = std::chrono::steady_clock::now();
  pf::sip::EndMessageSummaries();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s) << "answered, so not waited out";
  EXPECT_EQ(finals, "terminated;reason=deactivated|terminated;reason=deactivated|");
  EXPECT_EQ(pf::sip::SipMessageSubscriptions(0), 0u);
}

TEST_F(SipMwi, NoSuchAccount) {
  // The fixture sets up account 0 only. For index 1 the setter reports an error, while the count
  // simply reads 0.
  EXPECT_EQ(pf::sip::SetMessageSummary(1, 1, 0), pf::LINEERR_INVALPARAM);
  EXPECT_EQ(pf::sip::SipMessageSubscriptions(1), 0u);
}

class SipMwiUnsolicited : public corvane::testing::SipLineTest {
 protected:
  // Members are constructed before this body runs, so `desk` already has its port, and the URI is
  // in place before SetUp installs the configuration.
  SipMwiUnsolicited() { config.accounts[0].mwiNotifyUri = "sip:desk@127.0.0.1:" + std::to_string(desk.port()); }

  std::string NextNotify(pf::Duration timeout) {
    std::string m;
    // Empties the socket on each pass and drops whatever is not a NOTIFY. Clearing `m` makes a
    // timeout return an empty string instead of the last datagram dropped.
    RunLoopUntil([&] {
      while (desk.Receive(m))
        if (StatusLine(m).rfind("NOTIFY ", 0) == 0) return true;
      m.clear();
      return false;
    }, timeout);
    return m;
  }

  UdpPeer desk;
};

TEST_F(SipMwiUnsolicited, EveryChangeGoesToThePhoneAndARefusalIsTriedAgain) {
  ASSERT_EQ(pf::sip::SetMessageSummary(0, 1, 2), 0);
  const std::string first = NextNotify(3s);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(StatusLine(first), "NOTIFY sip:desk@127.0.0.1:" + std::to_string(desk.port()) + " SIP/2.0");
  EXPECT_EQ(HeaderOf(first, "Event"), "message-summary");
  EXPECT_EQ(BodyOf(first), "Messages-Waiting: yes\r\nMessage-Account: sip:corvane@127.0.0.1\r\nVoice-Message: 1/2\r\n");
  // A final response ends the transaction, so what comes next is a fresh attempt by the line and
  // not a retransmission.
  desk.SendTo(port, pf::sip::RawResponse(first, 503, "Service Unavailable"));
  // Tried again later, as a new request.
  const auto t0 = std::chrono::steady_clock::now();
  const std::string again = NextNotify(5s);
  ASSERT_FALSE(again.empty());
  // The lower bound shows that the line pauses after the refusal instead of trying again at once.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 1500ms);
  // A retransmission would repeat the CSeq; a new request has its own, with the same counts in its
  // body.
  EXPECT_NE(HeaderOf(again, "CSeq"), HeaderOf(first, "CSeq"));
  EXPECT_EQ(BodyOf(again), BodyOf(first));
  desk.SendTo(port, pf::sip::RawResponse(again, 200, "OK"));
  // Delivered: nothing more until the next change.
  EXPECT_EQ(NextNotify(2500ms), "");
  ASSERT_EQ(pf::sip::SetMessageSummary(0, 0, 3), 0);
  const std::string next = NextNotify(3s);
  EXPECT_NE(BodyOf(next).find("Messages-Waiting: no"), std::string::npos) << next;
  desk.SendTo(port, pf::sip::RawResponse(next, 200, "OK"));
}

}  // namespace

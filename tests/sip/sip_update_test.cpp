// UPDATE inside a call (RFC 3311), written out by hand: a session refresh
// answered 200 with the session timer it agrees, one below the line's
// minimum refused with 422 and Min-SE, one that names no interval keeping
// the session's, a new offer answered with SDP, and an UPDATE of no call
// refused with 481.
#include <gtest/gtest.h>

#include "tests/sip/raw_call_fixture.h"

namespace {

using namespace std::chrono_literals;
using corvane::testing::AudioOffer;
using corvane::testing::BodyOf;
using corvane::testing::FreeLoopbackPort;
using corvane::testing::HeaderOf;
using corvane::testing::RawSipCaller;
using corvane::testing::RunLoopUntil;
using corvane::testing::StatusLine;

class SipUpdate : public corvane::testing::RawCallTest {
 protected:
  SipUpdate() { config.sessionMinimum = 3; }

  // A request of the call with `headers` and `body` in place of its empty
  // body.
  static std::string WithBody(std::string request, const std::string& headers, const std::string& body) {
    const std::string empty = "Content-Length: 0\r\n\r\n";
    request.replace(request.rfind(empty), empty.size(),
                    headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    return request;
  }
};

TEST_F(SipUpdate, AnUpdateIsAnsweredWithTheSessionTimerItAgrees) {
  std::string invite;
  const std::string ok = Call("update-1", invite);
  ASSERT_EQ(StatusLine(ok), "SIP/2.0 200 OK");
  const std::string sdp = "Content-Type: application/sdp\r\n";
  struct Case {
    const char* what;
    std::string headers, body;
    std::string status, sessionExpires;
  } cases[] = {
      {"a refresh", "Session-Expires: 60;refresher=uac\r\nSupported: timer\r\n", "", "SIP/2.0 200 OK",
       "60;refresher=uac"},
      {"below the minimum", "Session-Expires: 2\r\nSupported: timer\r\n", "", "SIP/2.0 422 Session Interval Too Small",
       ""},
      {"no interval named", "Supported: timer\r\n", "", "SIP/2.0 200 OK", "60;refresher=uac"},
      {"a new offer", "Session-Expires: 90\r\nSupported: timer\r\n" + sdp, AudioOffer(FreeLoopbackPort()),
       "SIP/2.0 200 OK", "90;refresher=uac"},
  };
  int cseq = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    caller->Send(WithBody(RawSipCaller::DialogRequest("UPDATE", invite, ok, ++cseq), c.headers, c.body));
    const std::string r = caller->Next("update-1", 5s);
    ASSERT_EQ(StatusLine(r), c.status);
    EXPECT_EQ(HeaderOf(r, "CSeq"), std::to_string(cseq) + " UPDATE");
    if (c.sessionExpires.empty()) {
      EXPECT_EQ(HeaderOf(r, "Min-SE"), "3");
      continue;
    }
    EXPECT_EQ(HeaderOf(r, "Session-Expires"), c.sessionExpires);
    EXPECT_EQ(HeaderOf(r, "Require"), "timer");
    EXPECT_FALSE(HeaderOf(r, "Contact").empty()) << "a target refresh names ours";
    EXPECT_EQ(BodyOf(r).find("m=audio ") != std::string::npos, !c.body.empty()) << BodyOf(r);
  }
  // Of no call: another To tag.
  std::string stray = RawSipCaller::DialogRequest("UPDATE", invite, ok, ++cseq);
  stray.insert(stray.find(";tag=", stray.find("\r\nTo:")) + 5, "x");
  caller->Send(stray);
  EXPECT_EQ(StatusLine(caller->Next("update-1", 5s)), "SIP/2.0 481 Call/Transaction Does Not Exist");

  caller->Send(RawSipCaller::DialogRequest("BYE", invite, ok, ++cseq));
  EXPECT_EQ(StatusLine(caller->Next("update-1", 5s)), "SIP/2.0 200 OK");
  EXPECT_TRUE(RunLoopUntil([&] { return !log.empty() && log.back() == "Idle"; }, 5s));
}

}  // namespace

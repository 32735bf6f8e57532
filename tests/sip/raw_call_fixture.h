// A SIP line whose host answers every call, called by a caller written out
// by hand: one call at a time, its final response, and its end.
#pragma once

#include <memory>
#include <string>

#include "tests/sip/raw_sip.h"
#include "tests/sip/sip_line_fixture.h"
#include "tests/sip/sipp_peer.h"

namespace corvane::testing {

class RawCallTest : public SipLineTest {
 protected:
  void SetUp() override {
    SipLineTest::SetUp();
    if (HasFatalFailure()) return;
    caller = std::make_unique<RawSipCaller>(port);
    tapi->Events.IncomingCall = [this] { tapi->LineAnswer(); };
    tapi->Events.Disconnected = [this] { tapi->LineDrop(); };
  }

  // Sends an INVITE of `callId` (with `sdp`, or a plain G.711 offer) and
  // waits for its final response, ACKing a 200.
  std::string Call(const std::string& callId, std::string& invite, const std::string& sdp = "") {
    invite = caller->Invite(callId, sdp.empty() ? AudioOffer(FreeLoopbackPort()) : sdp);
    caller->Send(invite);
    std::string r;
    for (int i = 0; i < 20; ++i) {
      r = caller->Next(callId, std::chrono::seconds(5));
      if (r.empty() || StatusLine(r).rfind("SIP/2.0 1", 0) != 0) break;
    }
    if (StatusLine(r) == "SIP/2.0 200 OK") caller->Send(RawSipCaller::AckOf(invite, r));
    return r;
  }
  void HangUp(const std::string& callId, const std::string& invite, const std::string& ok) {
    caller->Send(RawSipCaller::DialogRequest("BYE", invite, ok, 2));
    EXPECT_EQ(StatusLine(caller->Next(callId, std::chrono::seconds(5))), "SIP/2.0 200 OK");
    EXPECT_TRUE(RunLoopUntil([&] { return !log.empty() && log.back() == "Idle"; }, std::chrono::seconds(5)));
  }

  std::unique_ptr<RawSipCaller> caller;
};

}  // namespace corvane::testing

// G.722 with baresip on 127.0.0.1, the line's codecs wideband first: baresip
// calls the line offering PCMU before G.722 and gets G.722, and the line
// calls baresip with G.722 first in its offer. The host records and plays
// at 16 kHz on the line's own devices (which take that rate only on a
// G.722 call), and each side finds the other's tone.
#include <gtest/gtest.h>

#include "tests/sip/baresip_call_fixture.h"

namespace {

using corvane::testing::BaresipCall;
using corvane::testing::BaresipPeer;
namespace sip = corvane::platform::sip;

class BaresipG722 : public BaresipCall {
 protected:
  BaresipG722() : BaresipCall(16000) {}
  void SetUp() override {
    config.codecs = {sip::SipCodec::kG722, sip::SipCodec::kPcmu, sip::SipCodec::kPcma};
    BaresipCall::SetUp();
  }
};

TEST_F(BaresipG722, BaresipCallsTheLineAndTheCallIsWideband) {
  BaresipPeer::Options o;
  o.audioCodecs = "PCMU,G722/16000/1";
  ExpectCallFromBaresip(o, "sip:corvane@127.0.0.1:" + std::to_string(port));
}

TEST_F(BaresipG722, TheLineCallsBaresipWithG722First) {
  BaresipPeer::Options o;
  o.audioCodecs = "PCMU,G722/16000/1";
  ExpectCallToBaresip(o);
}

}  // namespace

// The telephony control belongs to the thread that created it: from any
// other thread its methods do nothing, those with a result code return
// ctapi_code::kWrongThread and the others throw WrongThreadError.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "corvane/error.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/sim_telephony.h"
#include "corvane/testing/faults.h"
#include "tests/ctapi/ctapi_fixture.h"

namespace {

using namespace corvane;
using corvane::testing::CTapiTest;
namespace pf = corvane::platform;
namespace faults = corvane::platform::faults;
using namespace std::chrono_literals;

void OnAnotherThread(const std::function<void()>& fn) { std::thread(fn).join(); }

using TapiOwnThread = CTapiTest;

TEST_F(TapiOwnThread, AnotherThreadIsRefusedAndTheLineStaysAsItWas) {
  faults::CallCount("lineInitialize");  // starts counting
  OnAnotherThread([&] {
    for (auto call : std::initializer_list<std::function<ResultCode()>>{
             [&] { return tapi->LineOpen(LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_AUTOMATEDVOICE); },
             [&] { return tapi->LineInitialize(); },
             [&] { return tapi->PhoneOpen(); },
             [&] { return tapi->LineMakeCall(u"123"); },
             [&] { return tapi->DeInit(); },
         })
      EXPECT_EQ(call(), ctapi_code::kWrongThread);
    try {
      tapi->LineIndex(2);
      ADD_FAILURE() << "LineIndex from another thread did not throw";
    } catch (const WrongThreadError& e) {
      EXPECT_EQ(e.number(), ctapi_code::kWrongThread);
      EXPECT_EQ(e.source(), "cTapi.LineIndex");
    }
    EXPECT_THROW((void)tapi->IsLineOpen(), WrongThreadError);
    EXPECT_THROW((void)tapi->lineGetID(DEVICECLASS::WAVEOUT), WrongThreadError);
    // The error texts touch no state and answer from anywhere.
    EXPECT_FALSE(tapi->GetTapiStrError(pf::LINEERR_INUSE).empty());
  });
  EXPECT_EQ(faults::CallCount("lineInitialize"), 0);
  EXPECT_EQ(tapi->LineIndex(), 0);
  EXPECT_EQ(tapi->IsLineOpen(), CtlFalse);

  // On its own thread the control works as always, and a call offered then
  // raises its events here.
  ASSERT_EQ(tapi->LineOpen(LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_AUTOMATEDVOICE), 0);
  pf::sim::FarEnd far(0);
  far.OfferCall(pf::Clock::Now(), {}, pf::LINEMEDIAMODE_AUTOMATEDVOICE);
  pf::RunFor(10ms);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "IncomingCall");
}

TEST_F(TapiOwnThread, DestroyingTheControlOnAnotherThreadAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(OnAnotherThread([&] { tapi.reset(); }), "cTapi destroyed on another thread");
}

}  // namespace

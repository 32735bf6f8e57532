// One SIP port shown as several lines: each line has its own wave devices,
// concurrent calls from sipp are offered on the free lines lowest first,
// the call beyond them all is busy, and a line that is free again takes
// the next call.
#include <cstring>

#include <gtest/gtest.h>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sip_line.h"
#include "corvane/platform/tapi.h"
#include "support/platform_fixture.h"
#include "tests/sip/answering_host.h"
#include "tests/sip/sipp_peer.h"

namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;
using corvane::testing::RunLoopUntil;
using corvane::testing::SippPeer;

constexpr unsigned kLines = 3;

using Host = corvane::testing::AnsweringHost;
using Offers = std::map<pf::CallbackInstance, int>;

class SipAppearances : public corvane::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // sipp runs as a process of its own and keeps real time, so the pauses and timeouts here have
    // to as well.
    pf::Clock::UseRealTime();
    // The callback registered below is a plain function and is not handed the host, so this
    // pointer is set before lineInitialize and cleared after lineShutdown.
    Host::current = &host;
    pf::sip::SipLineConfig config;
    // Port 0 leaves the choice to the system; the tests ask SipLinePort for the port that was
    // really bound.
    config.accounts[0].port = 0;
    config.accounts[0].appearances = kLines;
    config.ringInterval = 200ms;
    ASSERT_EQ(pf::sip::InstallSipLines(config), 0);
    pf::DWORD count = 0;
    ASSERT_EQ(pf::lineInitialize(&app, 0, &Host::Callback, "appearances", &count), 0);
    ASSERT_EQ(count, kLines);
    for (pf::DWORD i = 0; i < kLines; ++i) {
      // Each line's calls come with its number as the callback instance.
      ASSERT_EQ(pf::lineOpen(app, i, &lines[i], pf::TAPI_VERSION_1_4, 0, i, pf::LINECALLPRIVILEGE_OWNER,
                             pf::LINEMEDIAMODE_AUTOMATEDVOICE, nullptr),
                0);
    }
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp failed, and then app may still be 0.
    if (app) pf::lineShutdown(app);
    Host::current = nullptr;
    PlatformTest::TearDown();
  }
  // Returns the device id, or the negative TAPI error. The 64-bit result keeps the two apart,
  // since an id may use all 32 bits of its DWORD.
  std::int64_t WaveId(pf::HLINE line, const char* deviceClass) {
    struct {
      pf::VARSTRING fixed;
      unsigned char area[16];
    } id{};
    // The total size tells lineGetID how much room follows the fixed part; the id is then read
    // from the start of that room.
    id.fixed.dwTotalSize = sizeof id;
    if (pf::LONG r = pf::lineGetID(line, 0, 0, pf::LINECALLSELECT_LINE, &id.fixed, deviceClass)) return r;
    pf::DWORD value = 0;
    std::memcpy(&value, id.area, sizeof value);
    return value;
  }
  SippPeer::Options Caller(const char* scenario, int calls, int pauseMs) {
    SippPeer::Options o;
    o.scenario = scenario;
    o.linePort = pf::sip::SipLinePort(0);
    o.calls = calls;
    o.pauseMs = pauseMs;
    return o;
  }

  Host host;
  pf::HLINEAPP app = 0;
  pf::HLINE lines[kLines]{};
};

TEST_F(SipAppearances, TheLinesShareOnePortAndEachHasItsOwnWaveDevices) {
  const std::uint16_t port = pf::sip::SipLinePort(0);
  ASSERT_NE(port, 0);
  for (pf::DWORD i = 1; i < kLines; ++i) EXPECT_EQ(pf::sip::SipLinePort(i), port) << "line " << i;
  EXPECT_EQ(pf::sip::SipLinePort(kLines), 0) << "no such line";
  for (const char* deviceClass : {"wave/in", "wave/out"}) {
    const std::int64_t first = WaveId(lines[0], deviceClass);
    // An error is caught here first, so that it is not taken for an id in the comparisons below.
    ASSERT_GE(first, 0) << deviceClass;
    for (pf::DWORD i = 1; i < kLines; ++i) EXPECT_NE(WaveId(lines[i], deviceClass), first) << deviceClass << " " << i;
  }
}

TEST_F(SipAppearances, AnAccountWithoutLinesOrWithoutRoomForACallIsRefused) {
  const std::uint16_t port = pf::sip::SipLinePort(0);
  struct Case {
    unsigned appearances, maxCalls;
  };
  // The first case has no lines, the second has two lines but room for no call.
  for (const Case c : {Case{0, 1}, Case{2, 0}}) {
    pf::sip::SipLineConfig config;
    config.accounts[0].port = 0;
    config.accounts[0].appearances = c.appearances;
    config.accounts[0].maxCalls = c.maxCalls;
    EXPECT_EQ(pf::sip::InstallSipLines(config), pf::LINEERR_INVALPARAM) << c.appearances << " " << c.maxCalls;
  }
  EXPECT_EQ(pf::sip::SipLinePort(kLines - 1), port) << "the installed lines stay";
}

TEST_F(SipAppearances, CallsFillTheFreeLinesThenTheNextIsBusy) {
  // These calls pause for 1500 ms against the busy caller's 200, so that they still hold the lines
  // when it tries.
  SippPeer three(Caller("caller_hangs_up.xml", kLines, 1500));
  ASSERT_TRUE(three.Started());
  ASSERT_TRUE(RunLoopUntil([&] { return host.connected == static_cast<int>(kLines); }, 10s)) << three.Output();
  // The map goes from a line's callback instance to the number of calls offered on it.
  EXPECT_EQ(host.offeredOn, (Offers{{0, 1}, {1, 1}, {2, 1}}));
  // All lines are up: one more caller on the port is turned away.
  SippPeer busy(Caller("caller_gets_busy.xml", 1, 200));
  ASSERT_TRUE(RunLoopUntil([&] { return !busy.Running(); }, 10s));
  // sipp exits with 0 when its scenario ran as written, so this is the check that the caller did
  // get its busy answer.
  EXPECT_EQ(busy.ExitStatus(), 0) << busy.Output();
  EXPECT_TRUE(three.Running()) << "the three calls are still up";
  // The end of sipp and the host's idle events come separately, so both are awaited before the
  // lines count as free.
  ASSERT_TRUE(RunLoopUntil([&] { return !three.Running() && host.idle == static_cast<int>(kLines); }, 10s))
      << three.Output();
  EXPECT_EQ(three.ExitStatus(), 0) << three.Output();
  EXPECT_EQ(host.offeredOn, (Offers{{0, 1}, {1, 1}, {2, 1}})) << "the busy call reached no line";
  // Free again: the next call is offered on the lowest line.
  SippPeer next(Caller("caller_hangs_up.xml", 1, 200));
  // The idle count runs on through the test: three from the first calls and one from this one make
  // 4.
  ASSERT_TRUE(RunLoopUntil([&] { return !next.Running() && host.idle == static_cast<int>(kLines) + 1; }, 10s))
      << next.Output();
  EXPECT_EQ(next.ExitStatus(), 0) << next.Output();
  EXPECT_EQ(host.offeredOn, (Offers{{0, 2}, {1, 1}, {2, 1}}));
}

}  // namespace

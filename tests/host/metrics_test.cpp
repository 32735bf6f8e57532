// /health and /metrics through the router as the server would send them,
// who may read them, and the loop-lag look on the virtual clock.
#include "tools/answering_machine/metrics.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "corvane/platform/clock.h"
#include "corvane/platform/message_loop.h"
#include "tools/answering_machine/web_session.h"

namespace corvane::tools::am {
namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;

// Runs its tests on the virtual clock, so timers fire when a test moves time on and a minute's
// wait costs no real time.
class MetricsTest : public ::testing::Test {
 protected:
  void SetUp() override { pf::Clock::UseVirtualTime(); }
  void TearDown() override {
    // Tasks still queued were due by virtual time, so they are dropped before the real clock
    // returns and do not reach the next test.
    pf::ResetMessageQueues();
    pf::Clock::UseRealTime();
  }
};

// A look due at 300 ms waits behind a task that holds the loop until
// 700 ms: 400 ms late. The looks after it are on time again, and none was
// run in a burst to catch up.
TEST_F(MetricsTest, LoopLagSeesATaskThatHoldsTheLoop) {
  const LoopLag lag(100ms);
  // Moving the clock from inside the task stands for a slow task: time passes, but the loop can
  // run nothing until the task returns.
  pf::ScheduleAfter(250ms, [] { pf::Clock::AdvanceVirtualTo(pf::TimePoint{} + 700ms); });
  pf::RunFor(1s);
  // The worst lag stays at 700 - 300 = 400 ms, while the last one is that of the most recent look,
  // which was on time.
  EXPECT_EQ(lag.worst(), 400ms);
  EXPECT_EQ(lag.last(), 0ms);
}

struct Answer {
  int status;
  std::string body;
};

class MetricsRoutesTest : public MetricsTest {
 protected:
  // Hands a request straight to the router, with no socket. `local` plays the part of the server's
  // finding about the peer, and the Host header goes with it because the routes check both.
  Answer Get(const std::string& path, bool local = true, std::vector<std::pair<std::string, std::string>> more = {},
             std::string host = "127.0.0.1:9100") {
    HttpRequest r;
    r.method = "GET";
    r.path = path;
    r.peerIsLocal = local;
    r.headers = {{"host", host}};
    for (auto& h : more) r.headers.push_back(std::move(h));
    HttpResponse response = router_.Route(r);
    return {response.status, response.body};
  }
  // The figures are copied into the callback, so a later change to the caller's `f` does not show
  // until Serve is called again.
  void Serve(MachineFigures f) {
    routes_.SetFigures([f] { return f; });
  }
  // Declared before `routes_`, which keeps its address: members are built in this order and
  // destroyed in reverse.
  WebAccess access_{"s3cret"};
  MetricsRoutes routes_{&access_};
  HttpRouter router_;
  void SetUp() override {
    MetricsTest::SetUp();
    routes_.AddRoutes(router_);
  }
};

TEST_F(MetricsRoutesTest, HealthSaysWhetherTheMachineTakesCalls) {
  // No figures have been set yet, so both paths answer 503 until the first Serve.
  EXPECT_EQ(Get("/health").status, 503);
  EXPECT_EQ(Get("/health").body, "starting\n");
  EXPECT_EQ(Get("/metrics").status, 503);
  struct Case {
    bool taking, overloaded;
    int status;
    std::string body;
  };
  // Draining goes before overloaded: with both true of the machine, the last case still reads
  // "draining". Any answer but "ok" is a 503, so a probe that looks at the status alone is told
  // enough.
  for (const Case& c : {Case{true, false, 200, "ok\n"}, Case{false, false, 503, "draining\n"},
                        Case{true, true, 503, "overloaded\n"}, Case{false, true, 503, "draining\n"}}) {
    MachineFigures f;
    f.takingCalls = c.taking;
    f.overloaded = c.overloaded;
    Serve(f);
    const Answer a = Get("/health");
    EXPECT_EQ(a.status, c.status) << c.body;
    EXPECT_EQ(a.body, c.body);
  }
}

TEST_F(MetricsRoutesTest, OthersThanThisMachineNeedThePassword) {
  Serve({});
  struct Case {
    const char* what;
    bool local;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string host;
    int status;
  };
  // A local peer needs no password, but its Host must still name this machine, or the answer is
  // 421. A remote peer needs the password under the Bearer scheme.
  const std::vector<Case> cases = {
      {"local", true, {}, "127.0.0.1:9100", 200},
      {"local, named localhost", true, {}, "localhost:9100", 200},
      {"local, through a name made to point here", true, {}, "evil.example:9100", 421},
      {"remote without credentials", false, {}, "127.0.0.2:9100", 401},
      {"remote, another scheme", false, {{"authorization", "Basic czNjcmV0"}}, "127.0.0.2:9100", 401},
      {"remote, wrong password", false, {{"authorization", "Bearer nope"}}, "127.0.0.2:9100", 401},
      {"remote, the password", false, {{"authorization", "Bearer s3cret"}}, "127.0.0.2:9100", 200},
  };
  // Each row makes two requests against one WebAccess, so a wrong password counts twice. More such
  // rows ahead of the right password would run into the throttle, which five wrong guesses set
  // off.
  for (const Case& c : cases) {
    EXPECT_EQ(Get("/metrics", c.local, c.headers, c.host).status, c.status) << c.what;
    EXPECT_EQ(Get("/health", c.local, c.headers, c.host).status, c.status) << c.what;
  }
}

TEST_F(MetricsRoutesTest, WrongPasswordsAreThrottled) {
  Serve({});
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Get("/metrics", false, {{"authorization", "Bearer guess"}}).status, 401);
  // The right password is turned away too while the throttle holds, so the answer does not tell
  // whether a guess was right.
  EXPECT_EQ(Get("/metrics", false, {{"authorization", "Bearer s3cret"}}).status, 429);
  pf::RunFor(61s);
  EXPECT_EQ(Get("/metrics", false, {{"authorization", "Bearer s3cret"}}).status, 200);
}

TEST(MetricsAccess, WithoutAPasswordOnlyThisMachineReads) {
  // A null WebAccess means that no password is set. A remote peer then gets 403 and not 401, since
  // no credentials could let it in.
  MetricsRoutes routes(nullptr);
  HttpRouter router;
  routes.AddRoutes(router);
  routes.SetFigures([] { return MachineFigures{}; });
  HttpRequest r;
  r.method = "GET";
  r.path = "/metrics";
  r.headers = {{"host", "127.0.0.2:9100"}, {"authorization", "Bearer anything"}};
  EXPECT_EQ(router.Route(r).status, 403);
  // The same request with the same headers, now from this machine, is answered.
  r.peerIsLocal = true;
  EXPECT_EQ(router.Route(r).status, 200);
}

// Each figure under its own name, each family with its HELP and TYPE, in
// the text format a scraper parses.
TEST_F(MetricsRoutesTest, MetricsNameEachFigure) {
  // The counts and lags all differ, so two figures written under each other's names would show up
  // in the comparison.
  MachineFigures f;
  f.takingCalls = false;
  f.callsUp = 2;
  f.callsOffered = 11;
  f.callsTaken = 10;
  f.callsFailed = 1;
  f.messagesKept = 9;
  f.mailboxWrites = 12;
  f.mailboxWriteFailures = 3;
  f.rtpSent = 1000;
  f.rtpReceived = 990;
  f.rtpIgnored = 4;
  f.rtpLost = 6;
  f.loopLagSeconds = 0.25;
  f.loopLagMaxSeconds = 1.5;
  Serve(f);
  const Answer a = Get("/metrics");
  ASSERT_EQ(a.status, 200);
  std::map<std::string, std::string> samples, types;
  std::istringstream lines(a.body);
  std::string line, help;
  // `help` holds the family named by the latest HELP line. "# TYPE corvane_calls_up gauge" splits
  // into "#", "TYPE", the name and the type, and that name must equal `help`, as must the first
  // word of each sample after it.
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first, name, rest;
    words >> first;
    if (first == "#") {
      words >> rest >> name;
      if (rest == "HELP") help = name;
      if (rest == "TYPE") {
        EXPECT_EQ(name, help) << "TYPE without its HELP";
        words >> types[name];
      }
      continue;
    }
    EXPECT_EQ(first, help) << "a sample outside its family";
    words >> samples[first];
  }
  // The maps are compared whole and the values as text: a new metric needs its entry here, and
  // 0.25 must be written just so.
  const std::map<std::string, std::string> want = {
      {"corvane_taking_calls", "0"},          {"corvane_overloaded", "0"},
      {"corvane_calls_up", "2"},               {"corvane_calls_offered_total", "11"},
      {"corvane_calls_taken_total", "10"},     {"corvane_calls_failed_total", "1"},
      {"corvane_messages_kept_total", "9"},    {"corvane_mailbox_writes_total", "12"},
      {"corvane_mailbox_write_failures_total", "3"}, {"corvane_rtp_packets_sent_total", "1000"},
      {"corvane_rtp_packets_received_total", "990"}, {"corvane_rtp_packets_ignored_total", "4"},
      {"corvane_rtp_packets_lost_total", "6"},
      {"corvane_loop_lag_seconds", "0.25"},    {"corvane_loop_lag_max_seconds", "1.5"},
  };
  EXPECT_EQ(samples, want);
  for (const auto& [name, type] : types) {
    // The length is checked first because `size() - 6` would wrap round for a shorter name.
    const bool total = name.size() > 6 && name.compare(name.size() - 6, 6, "_total") == 0;
    EXPECT_EQ(type, total ? "counter" : "gauge") << name;
  }
}

}  // namespace
}  // namespace corvane::tools::am

// The SIP stack's timers, kept by our own timer set: order of expiry, stops
// and restarts from inside handlers, and the stack's own timer calls landing
// in the set rather than in the stack's list.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sip/libre/libre_runtime.h"
// Last: the stack's headers define macros of their own.
#include "platform/sip/libre/libre_timers.h"

extern "C" list* tmrl_get(void);

namespace {

using corvane::platform::sip::TimerSet;

struct Fired {
  std::vector<std::string> names;
};

struct Probe {
  Fired* fired;
  std::string name;
  tmr timer{};
  Probe(Fired& f, std::string n) : fired(&f), name(std::move(n)) { tmr_init(&timer); }
  static void Record(void* arg) {
    auto* p = static_cast<Probe*>(arg);
    p->fired->names.push_back(p->name);
  }
  void Start(TimerSet& set, std::uint64_t due) { set.Start(&timer, due, &Probe::Record, this); }
};

using Names = std::vector<std::string>;

TEST(StackTimers, ExpireInOrderOfDueTimeAndStartOrderWithinOneMillisecond) {
  TimerSet set;
  Fired fired;
  Probe late(fired, "late"), first(fired, "first"), mid(fired, "mid"), second(fired, "second");
  late.Start(set, 30);
  first.Start(set, 10);
  mid.Start(set, 20);
  second.Start(set, 10);
  EXPECT_EQ(set.Running(), 4u);
  EXPECT_EQ(set.NextTimeout(4), 6u);

  set.Poll(9);
  EXPECT_TRUE(fired.names.empty());
  set.Poll(10);
  EXPECT_EQ(fired.names, (Names{"first", "second"}));
  EXPECT_FALSE(tmr_isrunning(&first.timer));
  EXPECT_TRUE(tmr_isrunning(&mid.timer));
  // Past due reads as due now, in the stack's convention.
  EXPECT_EQ(set.NextTimeout(25), 1u);
  set.Poll(100);
  EXPECT_EQ(fired.names, (Names{"first", "second", "mid", "late"}));
  EXPECT_EQ(set.Running(), 0u);
  EXPECT_EQ(set.NextTimeout(100), 0u);
}

TEST(StackTimers, RestartAndStopMoveOrDropATimer) {
  TimerSet set;
  Fired fired;
  Probe a(fired, "a"), b(fired, "b");
  a.Start(set, 10);
  b.Start(set, 20);
  a.Start(set, 30);  // a restart replaces the earlier due time
  EXPECT_EQ(set.Running(), 2u);
  EXPECT_EQ(set.NextTimeout(0), 20u);
  TimerSet::Stop(&b.timer);
  TimerSet::Stop(&b.timer);  // stopping a stopped timer does nothing
  EXPECT_EQ(set.Running(), 1u);
  EXPECT_EQ(set.NextTimeout(0), 30u);
  set.Poll(1000);
  EXPECT_EQ(fired.names, (Names{"a"}));
  // A null handler only stops.
  a.Start(set, 40);
  set.Start(&a.timer, 50, nullptr, nullptr);
  EXPECT_FALSE(tmr_isrunning(&a.timer));
  EXPECT_EQ(set.NextTimeout(0), 0u);
}

// Handlers that act on the set while it polls.
struct Actor {
  TimerSet* set;
  Fired* fired;
  tmr timer{};
  std::string name;
  std::function<void()> act;
  static void Run(void* arg) {
    auto* a = static_cast<Actor*>(arg);
    a->fired->names.push_back(a->name);
    if (a->act) a->act();
  }
  void Start(std::uint64_t due) { set->Start(&timer, due, &Actor::Run, this); }
};

TEST(StackTimers, HandlersMayStopStartAndRestartTimersWhilePolling) {
  TimerSet set;
  Fired fired;
  Actor stopper{&set, &fired, {}, "stopper", {}};
  Actor victim{&set, &fired, {}, "victim", {}};
  Actor spawner{&set, &fired, {}, "spawner", {}};
  Actor spawned{&set, &fired, {}, "spawned", {}};
  Actor again{&set, &fired, {}, "again", {}};
  stopper.act = [&] { TimerSet::Stop(&victim.timer); };
  spawner.act = [&] { spawned.Start(5); };  // already due: runs in this poll
  again.act = [&] { again.Start(500); };    // later: not in this poll
  stopper.Start(10);
  victim.Start(10);
  spawner.Start(12);
  again.Start(15);

  set.Poll(20);
  EXPECT_EQ(fired.names, (Names{"stopper", "spawner", "spawned", "again"}));
  EXPECT_TRUE(tmr_isrunning(&again.timer));
  EXPECT_EQ(set.Running(), 1u);
  EXPECT_EQ(set.NextTimeout(20), 480u);
  TimerSet::Stop(&again.timer);
}

TEST(StackTimers, TheStacksTimerCallsLandInTheSetNotInItsList) {
  std::shared_ptr<corvane::platform::sip::StackThread> stack;
  ASSERT_EQ(corvane::platform::sip::StackThread::Attach(stack), 0);
  list* stackList = tmrl_get();
  ASSERT_NE(stackList, nullptr);
  TimerSet& set = corvane::platform::sip::CurrentTimerSet();
  const std::size_t before = set.Running();
  Fired fired;
  Probe p(fired, "p");
  tmr_start(&p.timer, 60000, &Probe::Record, &p);
  EXPECT_TRUE(tmr_isrunning(&p.timer));
  EXPECT_EQ(set.Running(), before + 1);
  EXPECT_EQ(stackList->head, nullptr);
  // The stack's own reading of a timer still works on the record.
  const std::uint64_t left = tmr_get_expire(&p.timer);
  EXPECT_GT(left, 50000u);
  EXPECT_LE(left, 60000u);
  tmr_cancel(&p.timer);
  EXPECT_FALSE(tmr_isrunning(&p.timer));
  EXPECT_EQ(set.Running(), before);
  EXPECT_TRUE(fired.names.empty());
}

}  // namespace

#pragma once
// The SIP stack's timers, kept in order of expiry by a search tree of
// buckets, one bucket per millisecond that has timers, instead of the
// stack's own single sorted list. The stack inserts into that list by
// walking it from the end: a short timer (a 2xx retransmission, 500 ms)
// walks past every long one (the 32 s transaction timers each recent call
// leaves behind), so a call's set-up cost grew with the call rate. Here a
// start, a cancel and an expiry each cost O(log buckets).
//
// libre_timers.cpp puts this under the stack's own timer functions
// (tmr_start, tmr_cancel, tmr_poll, tmr_next_timeout), which the stack
// calls through its symbol table, so that every timer of the stack lives
// here. The timers keep the stack's record (struct tmr) and are linked
// into a bucket's list, so the stack's own code still sees them as it
// expects: running while the handler is set, unlinked by list_unlink. A
// host that links the stack ahead of this library keeps the stack's own
// list: the same behaviour, at the old cost.
#include <cstddef>
#include <cstdint>
#include <map>

#include <re.h>

namespace corvane::platform::sip {

class TimerSet {
 public:
  TimerSet() = default;
  TimerSet(const TimerSet&) = delete;
  TimerSet& operator=(const TimerSet&) = delete;

  // Starts (or restarts) `tmr` to call `th(arg)` at `due` (milliseconds of
  // the stack's clock); a null handler only stops it.
  void Start(tmr* t, std::uint64_t due, tmr_h* th, void* arg);
  // Calls the handler of every timer due at `now`, earliest first, each
  // stopped before its handler runs; timers the handlers start that are
  // already due run in the same call.
  void Poll(std::uint64_t now);
  // Milliseconds until the earliest timer is due (at least 1 once it is
  // due), or 0 when none runs: the stack's own convention.
  std::uint64_t NextTimeout(std::uint64_t now);
  std::size_t Running() const { return running_; }

  // Stops `tmr` wherever it runs, in this set or another.
  static void Stop(tmr* t);

 private:
  struct Bucket {
    list timers;  // first: a timer's le.list points here
    TimerSet* owner;
    std::uint64_t due;
  };
  static Bucket* BucketOf(const tmr* t);
  void DropIfEmpty(Bucket* b);

  std::map<std::uint64_t, Bucket> buckets_;
  std::size_t running_ = 0;
};

// The set of the stack context whose timer list is `tmrl`, and the set of
// the calling thread's context.
TimerSet& TimerSetOf(const list* tmrl);
TimerSet& CurrentTimerSet();

}  // namespace corvane::platform::sip

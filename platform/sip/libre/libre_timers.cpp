#include "platform/sip/libre/libre_timers.h"

#include <mutex>
#include <unordered_map>

// The stack's context of the calling thread: exported by the stack, not in
// its headers.
extern "C" list* tmrl_get(void);

namespace corvane::platform::sip {

TimerSet::Bucket* TimerSet::BucketOf(const tmr* t) {
  // `timers` is a bucket's first member, so a timer's list is its bucket.
  return reinterpret_cast<Bucket*>(t->le.list);
}

void TimerSet::DropIfEmpty(Bucket* b) {
  if (b->timers.head == nullptr) buckets_.erase(b->due);
}

void TimerSet::Stop(tmr* t) {
  if (t->th == nullptr) return;
  Bucket* b = BucketOf(t);
  t->th = nullptr;
  if (b == nullptr) return;
  list_unlink(&t->le);
  --b->owner->running_;
  b->owner->DropIfEmpty(b);
}

void TimerSet::Start(tmr* t, std::uint64_t due, tmr_h* th, void* arg) {
  Stop(t);
  t->th = th;
  t->arg = arg;
  if (th == nullptr) return;
  t->jfs = due;
  auto [it, fresh] = buckets_.try_emplace(due);
  Bucket& b = it->second;
  if (fresh) {
    list_init(&b.timers);
    b.owner = this;
    b.due = due;
  }
  // Timers due at the same moment run in the order they were started.
  list_append(&b.timers, &t->le, t);
  ++running_;
}

void TimerSet::Poll(std::uint64_t now) {
  // The first bucket is looked up afresh each time: a handler may start or
  // stop any timer, this bucket's included.
  while (!buckets_.empty()) {
    auto first = buckets_.begin();
    if (first->first > now) return;
    Bucket& b = first->second;
    auto* t = static_cast<tmr*>(b.timers.head->data);
    tmr_h* th = t->th;
    void* arg = t->arg;
    Stop(t);
    th(arg);
  }
}

std::uint64_t TimerSet::NextTimeout(std::uint64_t now) {
  if (buckets_.empty()) return 0;
  std::uint64_t due = buckets_.begin()->first;
  return due > now ? due - now : 1;
}

namespace {

std::mutex g_setsMutex;
// One set per stack context, found by the context's timer list, which the
// stack hands to tmr_poll and tmr_next_timeout. Sets live as long as the
// process: a context's timers may outlive it, as with the stack's list.
std::unordered_map<const list*, TimerSet*> g_sets;  // guarded by g_setsMutex

}  // namespace

TimerSet& TimerSetOf(const list* tmrl) {
  thread_local const list* lastList = nullptr;
  thread_local TimerSet* lastSet = nullptr;
  if (tmrl == lastList && lastSet != nullptr) return *lastSet;
  std::lock_guard lock(g_setsMutex);
  TimerSet*& set = g_sets[tmrl];
  if (set == nullptr) set = new TimerSet();
  lastList = tmrl;
  lastSet = set;
  return *set;
}

TimerSet& CurrentTimerSet() { return TimerSetOf(tmrl_get()); }

}  // namespace corvane::platform::sip

// The stack's timer functions. The stack calls them through its symbol
// table, so these definitions, loaded before the stack, serve every timer
// it starts. tmr_init, tmr_get_expire and tmr_jiffies stay the stack's:
// they only read and clear the record.
extern "C" {

void tmr_start(tmr* t, uint64_t delay, tmr_h* th, void* arg) {
  if (t == nullptr) return;
  auto& set = corvane::platform::sip::CurrentTimerSet();
  set.Start(t, th != nullptr ? tmr_jiffies() + delay : 0, th, arg);
}

void tmr_cancel(tmr* t) {
  if (t != nullptr) corvane::platform::sip::TimerSet::Stop(t);
}

void tmr_poll(list* tmrl) { corvane::platform::sip::TimerSetOf(tmrl).Poll(tmr_jiffies()); }

uint64_t tmr_next_timeout(list* tmrl) { return corvane::platform::sip::TimerSetOf(tmrl).NextTimeout(tmr_jiffies()); }

int tmr_status(struct re_printf* pf, void*) {
  return re_hprintf(pf, "Timers (%zu)\n", corvane::platform::sip::CurrentTimerSet().Running());
}

}  // extern "C"

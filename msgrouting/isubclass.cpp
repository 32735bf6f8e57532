#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "corvane/msubclass.h"
#include "msgrouting/subscriber_book.h"

namespace corvane {

namespace {
std::mutex g_liveMutex;
std::unordered_set<const ISubclass*> g_live;
}  // namespace

ISubclass::ISubclass() { SubscriberBook::Born(this); }

ISubclass::ISubclass(const ISubclass&) { SubscriberBook::Born(this); }

ISubclass& ISubclass::operator=(const ISubclass&) { return *this; }

ISubclass::~ISubclass() {
  // Detach from what is still attached, newest first; DetachMessage updates
  // the list, so work on a copy.
  auto still = attachments_;
  for (auto it = still.rbegin(); it != still.rend(); ++it) MSubclass::DetachMessage(this, it->first, it->second);
  SubscriberBook::Died(this);
}

void SubscriberBook::Detached(ISubclass* s, WindowHandle hWnd, MessageId iMsg) {
  auto& list = s->attachments_;
  auto it = std::find(list.begin(), list.end(), std::make_pair(hWnd, iMsg));
  if (it != list.end()) list.erase(it);
}

void SubscriberBook::Born(const ISubclass* s) {
  std::lock_guard lock(g_liveMutex);
  g_live.insert(s);
}

void SubscriberBook::Died(const ISubclass* s) {
  std::lock_guard lock(g_liveMutex);
  g_live.erase(s);
  detail::g_subscriberDeaths.fetch_add(1, std::memory_order_release);
}

bool SubscriberBook::IsAlive(const ISubclass* s) {
  std::lock_guard lock(g_liveMutex);
  return g_live.count(s) != 0;
}

}  // namespace corvane

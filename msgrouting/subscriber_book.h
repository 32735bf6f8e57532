// The subscriber's own record of what it is attached to, kept so that its
// destructor can detach it, and the record of which subscribers are alive,
// which lets the dispatcher notice a subscriber destroyed during its call.
#pragma once

#include <atomic>
#include <cstdint>

#include "corvane/msubclass.h"

namespace corvane {

namespace detail {
inline std::atomic<std::uint64_t> g_subscriberDeaths{0};
}  // namespace detail

struct SubscriberBook {
  static void Attached(ISubclass* s, WindowHandle hWnd, MessageId iMsg) { s->attachments_.emplace_back(hWnd, iMsg); }
  static void Detached(ISubclass* s, WindowHandle hWnd, MessageId iMsg);

  static void Born(const ISubclass* s);
  static void Died(const ISubclass* s);
  // Counts subscriber destructions. A dispatcher reads it around a call:
  // only when it moved does it need the (locked) IsAlive look-up.
  static std::uint64_t Deaths() { return detail::g_subscriberDeaths.load(std::memory_order_acquire); }
  static bool IsAlive(const ISubclass* s);
};

}  // namespace corvane

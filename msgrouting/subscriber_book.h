// The subscriber's own record of what it is attached to, kept so that its
// destructor can detach it, and its life token for the dispatcher.
#pragma once

#include <memory>

#include "corvane/msubclass.h"

namespace corvane {

struct SubscriberBook {
  static void Attached(ISubclass* s, WindowHandle hWnd, MessageId iMsg) { s->attachments_.emplace_back(hWnd, iMsg); }
  static void Detached(ISubclass* s, WindowHandle hWnd, MessageId iMsg);
  static std::weak_ptr<char> Life(const ISubclass* s) { return s->life_; }
};

}  // namespace corvane

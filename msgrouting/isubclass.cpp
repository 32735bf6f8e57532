#include <algorithm>

#include "corvane/msubclass.h"
#include "msgrouting/subscriber_book.h"

namespace corvane {

ISubclass::ISubclass() : life_(std::make_shared<char>(0)) {}

ISubclass::ISubclass(const ISubclass&) : life_(std::make_shared<char>(0)) {}

ISubclass& ISubclass::operator=(const ISubclass&) { return *this; }

ISubclass::~ISubclass() {
  // Detach from what is still attached, newest first; DetachMessage updates
  // the list, so work on a copy.
  auto still = attachments_;
  for (auto it = still.rbegin(); it != still.rend(); ++it) MSubclass::DetachMessage(this, it->first, it->second);
}

void SubscriberBook::Detached(ISubclass* s, WindowHandle hWnd, MessageId iMsg) {
  auto& list = s->attachments_;
  auto it = std::find(list.begin(), list.end(), std::make_pair(hWnd, iMsg));
  if (it != list.end()) list.erase(it);
}

}  // namespace corvane

/*
 * Holds a control's window, its size and its callbacks: the window lives as long as the site, and
 * resizes and property changes are passed on to the registered handlers.
 */
#include <utility>
#include <vector>

#include "corvane/platform/control_container.h"
#include "corvane/platform/window.h"

namespace corvane::platform {

ControlSite::ControlSite(ContainerSize picture) : window_(CreateWindow()), picture_(picture), size_(picture) {}

ControlSite::~ControlSite() {
  if (window_ != 0) DestroyWindow(window_);
}

void ControlSite::Resize(ContainerSize requested) {
  // Stored first, so the handler already finds the new size.
  size_ = requested;
  // A copy: the handler may replace itself.
  auto handler = resizeHandler_;
  if (handler) handler();
}

void ControlSite::SetResizeHandler(std::function<void()> handler) { resizeHandler_ = std::move(handler); }

void ControlSite::PropertyChanged(std::u16string_view name) {
  // Listeners may add or remove listeners while they are told.
  std::vector<PropertyListener> told;
  // Because of the copy, a listener removed during the round is still called in it, and one added
  // waits for the next change.
  for (auto& [token, fn] : listeners_) told.push_back(fn);
  for (auto& fn : told) fn(name);
}

std::uint64_t ControlSite::AddPropertyListener(PropertyListener listener) {
  std::uint64_t token = nextToken_++;
  listeners_[token] = std::move(listener);
  return token;
}

void ControlSite::RemovePropertyListener(std::uint64_t token) { listeners_.erase(token); }

}  // namespace corvane::platform

// A small stand-in for the host's control container. A control placed on a
// site gets its own platform window, a picture (the control's icon) and a
// size in the container's units (hundredths of a millimetre). The site tells
// the control when the container resizes it, and carries the control's
// property-change notifications to whoever listens.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "corvane/types.h"

namespace corvane::platform {

struct ContainerSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const ContainerSize&, const ContainerSize&) = default;
};

// A 32 x 32 pixel icon at 96 pixels per inch, in hundredths of a millimetre.
inline constexpr ContainerSize kIconPicture32{847, 847};

class ControlSite {
 public:
  // Creates the control's window on the calling thread. When the window
  // cannot be created, Window() is 0.
  explicit ControlSite(ContainerSize picture = kIconPicture32);
  ~ControlSite();
  ControlSite(const ControlSite&) = delete;
  ControlSite& operator=(const ControlSite&) = delete;

  WindowHandle Window() const { return window_; }
  ContainerSize Picture() const { return picture_; }
  ContainerSize Size() const { return size_; }

  // The container resizes the control: the size is taken, then the control's
  // resize handler runs (and may set another size through SetSize).
  void Resize(ContainerSize requested);

  // For the control placed on the site.
  void SetResizeHandler(std::function<void()> handler);
  void SetSize(ContainerSize size) { size_ = size; }
  void PropertyChanged(std::u16string_view name);

  // For the host: called with the property's name after each change.
  using PropertyListener = std::function<void(std::u16string_view name)>;
  std::uint64_t AddPropertyListener(PropertyListener listener);
  void RemovePropertyListener(std::uint64_t token);

 private:
  WindowHandle window_ = 0;
  ContainerSize picture_;
  ContainerSize size_;
  std::function<void()> resizeHandler_;
  std::map<std::uint64_t, PropertyListener> listeners_;
  std::uint64_t nextToken_ = 1;
};

}  // namespace corvane::platform

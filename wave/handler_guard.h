// Lets a procedure that raised a host event tell whether it may go on: the
// host may have stopped the recording, or destroyed the control, inside the
// event.
#pragma once

#include <cstdint>
#include <memory>

namespace corvane {

class HandlerGuard {
 public:
  HandlerGuard(const std::shared_ptr<bool>& alive, const std::uint32_t& stops)
      : alive_(alive), stops_(&stops), seen_(stops) {}
  // False once the control is gone or a stop has run since the guard was
  // taken. The stop count is read only while the control is alive.
  bool Holds() const { return !alive_.expired() && *stops_ == seen_; }

 private:
  std::weak_ptr<bool> alive_;
  const std::uint32_t* stops_;
  std::uint32_t seen_;
};

}  // namespace corvane

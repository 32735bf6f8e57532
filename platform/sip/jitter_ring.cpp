#include "platform/sip/jitter_ring.h"

#include <algorithm>
#include <cstring>

namespace corvane::platform::sip {

namespace {

// RFC 3550 sequence numbers wrap: a is before b when b is less than half
// the number space ahead.
bool Before(std::uint16_t a, std::uint16_t b) { return static_cast<std::int16_t>(a - b) < 0; }

}  // namespace

JitterRing::JitterRing(std::size_t keep) : keep_(keep) {
  for (std::size_t i = 0; i < kSlots; ++i) order_[i] = static_cast<std::uint8_t>(i);
}

bool JitterRing::Put(std::uint16_t seq, std::uint32_t ssrc, const std::uint8_t* payload, std::size_t size) {
  if (size == 0 || size > kMaxPayload) return false;
  if (haveStream_ && ssrc != ssrc_) Flush();
  haveStream_ = true;
  ssrc_ = ssrc;
  if (played_ && !Before(lastPlayed_, seq)) return false;  // its time has gone
  // Where it goes: after every held packet before it (most often all).
  std::size_t at = count_;
  while (at > 0 && Before(seq, slots_[order_[at - 1]].seq)) --at;
  if (at > 0 && slots_[order_[at - 1]].seq == seq) return false;
  if (count_ == kSlots) {
    // Full: the oldest goes.
    if (at == 0) {
      ++overflows_;
      return false;  // this one would be the oldest
    }
    const std::uint8_t oldest = order_[0];
    std::copy(order_.begin() + 1, order_.begin() + static_cast<std::ptrdiff_t>(count_), order_.begin());
    order_[count_ - 1] = oldest;
    --count_;
    --at;
    ++overflows_;
  }
  const std::uint8_t slot = order_[count_];
  std::copy_backward(order_.begin() + static_cast<std::ptrdiff_t>(at),
                     order_.begin() + static_cast<std::ptrdiff_t>(count_),
                     order_.begin() + static_cast<std::ptrdiff_t>(count_ + 1));
  order_[at] = slot;
  ++count_;
  Slot& s = slots_[slot];
  s.seq = seq;
  s.size = static_cast<std::uint16_t>(size);
  std::memcpy(s.data.data(), payload, size);
  return true;
}

std::span<const std::uint8_t> JitterRing::Get() {
  if (count_ <= keep_) return {};
  const std::uint8_t slot = order_[0];
  std::copy(order_.begin() + 1, order_.begin() + static_cast<std::ptrdiff_t>(count_), order_.begin());
  order_[count_ - 1] = slot;  // free again
  --count_;
  const Slot& s = slots_[slot];
  played_ = true;
  lastPlayed_ = s.seq;
  return {s.data.data(), s.size};
}

void JitterRing::Flush() {
  count_ = 0;
  played_ = false;
}

}  // namespace corvane::platform::sip

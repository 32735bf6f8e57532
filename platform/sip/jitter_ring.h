// The received audio packets of one call between the socket and the
// player: in sequence order, one or more kept in hand so that a packet
// that comes late or out of order still takes its place. Fixed room, taken
// once: receiving allocates nothing and takes no lock (everything runs on
// the stack's thread).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane::platform::sip {

class JitterRing {
 public:
  // Packets held at most (200 ms of 20 ms packets), and the longest
  // payload one may carry.
  static constexpr std::size_t kSlots = 10;
  static constexpr std::size_t kMaxPayload = 960;

  // `keep`: packets held back before the oldest is played.
  explicit JitterRing(std::size_t keep = 1);

  // Takes a packet of stream `ssrc`: false when it is refused, as one
  // that is no later than the last played (too late), a duplicate, empty
  // or too long. A new stream starts afresh; when the ring is full the
  // oldest packet makes room, or the new one goes if it is older still.
  bool Put(std::uint16_t seq, std::uint32_t ssrc, const std::uint8_t* payload, std::size_t size);
  // The oldest packet once more than `keep` are held, and empty otherwise:
  // a view that lasts until the next Put.
  std::span<const std::uint8_t> Get();
  void Flush();
  std::size_t size() const { return count_; }
  // Packets dropped to make room.
  std::uint64_t overflows() const { return overflows_; }

 private:
  struct Slot {
    std::uint16_t seq = 0;
    std::uint16_t size = 0;
    std::array<std::uint8_t, kMaxPayload> data;
  };
  // The bookkeeping first, together, the payloads after it.
  std::size_t keep_;
  std::size_t count_ = 0;
  std::uint32_t ssrc_ = 0;
  bool haveStream_ = false;
  bool played_ = false;  // lastPlayed_ is set
  std::uint16_t lastPlayed_ = 0;
  std::uint64_t overflows_ = 0;
  // Every slot once: order_[0..count_) are the held ones, oldest first,
  // the rest the free ones.
  std::array<std::uint8_t, kSlots> order_;
  std::array<Slot, kSlots> slots_;
};

}  // namespace corvane::platform::sip

#pragma once
// The new INVITEs a line refused with 503 of late (overload or drain), so
// that their retransmissions are refused the same: such a refusal is sent
// without a transaction, and a retransmission coming once the line has
// room again would otherwise ring as a new call, one its caller has
// already given up. Bounded in count and in age (a UDP INVITE is
// retransmitted for at most 32 s), and of a fixed size, taken when the
// line opens: a flood of refused INVITEs allocates nothing. A request is
// kept as a 64-bit hash of its key.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace corvane::platform::sip {

class RecentRefusals {
 public:
  using Clock = std::chrono::steady_clock;
  using Key = std::uint64_t;
  static constexpr std::size_t kMost = 8192;
  static constexpr std::chrono::seconds kKept{32};

  RecentRefusals();

  // A request's key: of its Call-ID, CSeq number and top Via branch.
  static Key KeyOf(std::string_view callId, unsigned cseq, std::string_view branch);

  void Add(Key key, Clock::time_point now = Clock::now());
  bool Has(Key key, Clock::time_point now = Clock::now());
  std::size_t size() const { return count_; }

 private:
  struct Kept {
    Clock::time_point at;
    Key key;
  };
  void Expire(Clock::time_point now);
  void DropOldest();
  // The table: open addressing with linear probing, twice as many slots as
  // kept refusals; 0 marks a free slot (a key of 0 is kept as 1).
  std::size_t SlotOf(Key key) const;
  bool Insert(Key key);
  void Erase(Key key);

  std::vector<Kept> ring_;  // oldest at first_, count_ of them
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  std::vector<Key> slots_;
};

}  // namespace corvane::platform::sip

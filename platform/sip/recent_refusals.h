#pragma once
// The new INVITEs a line refused with 503 of late (overload or drain), so
// that their retransmissions are refused the same: such a refusal is sent
// without a transaction, and a retransmission coming once the line has
// room again would otherwise ring as a new call, one its caller has
// already given up. Bounded in count and in age (a UDP INVITE is
// retransmitted for at most 32 s).
#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <unordered_set>
#include <utility>

namespace corvane::platform::sip {

class RecentRefusals {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kMost = 8192;
  static constexpr std::chrono::seconds kKept{32};

  // A request's key: its Call-ID, CSeq number and top Via branch.
  static std::string KeyOf(std::string_view callId, unsigned cseq, std::string_view branch);

  void Add(const std::string& key, Clock::time_point now = Clock::now());
  bool Has(const std::string& key, Clock::time_point now = Clock::now());
  std::size_t size() const { return keys_.size(); }

 private:
  void Expire(Clock::time_point now);

  std::deque<std::pair<Clock::time_point, std::string>> order_;
  std::unordered_set<std::string> keys_;
};

}  // namespace corvane::platform::sip

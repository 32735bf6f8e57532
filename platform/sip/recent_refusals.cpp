#include "platform/sip/recent_refusals.h"

namespace corvane::platform::sip {

std::string RecentRefusals::KeyOf(std::string_view callId, unsigned cseq, std::string_view branch) {
  std::string key(callId);
  key += '\n';
  key += std::to_string(cseq);
  key += '\n';
  key += branch;
  return key;
}

void RecentRefusals::Expire(Clock::time_point now) {
  while (!order_.empty() && (now - order_.front().first > kKept || order_.size() > kMost)) {
    keys_.erase(order_.front().second);
    order_.pop_front();
  }
}

void RecentRefusals::Add(const std::string& key, Clock::time_point now) {
  if (!keys_.insert(key).second) return;
  order_.emplace_back(now, key);
  Expire(now);
}

bool RecentRefusals::Has(const std::string& key, Clock::time_point now) {
  Expire(now);
  return keys_.count(key) != 0;
}

}  // namespace corvane::platform::sip

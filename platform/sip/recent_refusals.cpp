#include "platform/sip/recent_refusals.h"

#include <functional>
#include <string>

namespace corvane::platform::sip {

namespace {
RecentRefusals::Key Stored(RecentRefusals::Key key) { return key == 0 ? 1 : key; }
}  // namespace

RecentRefusals::RecentRefusals() : ring_(kMost), slots_(2 * kMost, 0) {}

RecentRefusals::Key RecentRefusals::KeyOf(std::string_view callId, unsigned cseq, std::string_view branch) {
  std::string key(callId);
  key += '\n';
  key += std::to_string(cseq);
  key += '\n';
  key += branch;
  return std::hash<std::string>{}(key);
}

std::size_t RecentRefusals::SlotOf(Key key) const {
  // The hash's high bits mixed in: std::hash of a string is spread well,
  // but a slot index takes only the low ones.
  return static_cast<std::size_t>((key ^ (key >> 29)) * 0x9E3779B97F4A7C15ull >> 32) % slots_.size();
}

bool RecentRefusals::Insert(Key key) {
  for (std::size_t i = SlotOf(key);; i = (i + 1) % slots_.size()) {
    if (slots_[i] == key) return false;
    if (slots_[i] == 0) {
      slots_[i] = key;
      return true;
    }
  }
}

void RecentRefusals::Erase(Key key) {
  std::size_t i = SlotOf(key);
  while (slots_[i] != key) {
    if (slots_[i] == 0) return;
    i = (i + 1) % slots_.size();
  }
  // Backward shift: the keys after the hole that probed past it move up.
  for (std::size_t j = (i + 1) % slots_.size(); slots_[j] != 0; j = (j + 1) % slots_.size()) {
    const std::size_t home = SlotOf(slots_[j]);
    const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (between) continue;
    slots_[i] = slots_[j];
    i = j;
  }
  slots_[i] = 0;
}

void RecentRefusals::DropOldest() {
  Erase(ring_[first_].key);
  first_ = (first_ + 1) % ring_.size();
  --count_;
}

void RecentRefusals::Expire(Clock::time_point now) {
  while (count_ > 0 && now - ring_[first_].at > kKept) DropOldest();
}

void RecentRefusals::Add(Key key, Clock::time_point now) {
  Expire(now);
  key = Stored(key);
  if (count_ == ring_.size()) DropOldest();
  if (!Insert(key)) return;
  ring_[(first_ + count_) % ring_.size()] = {now, key};
  ++count_;
}

bool RecentRefusals::Has(Key key, Clock::time_point now) {
  Expire(now);
  key = Stored(key);
  for (std::size_t i = SlotOf(key); slots_[i] != 0; i = (i + 1) % slots_.size())
    if (slots_[i] == key) return true;
  return false;
}

}  // namespace corvane::platform::sip

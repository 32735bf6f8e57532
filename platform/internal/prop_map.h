// The property store of one window: names to pointer-sized values, in an
// open-addressing table (linear probing, power-of-two capacity, deletion by
// backward shift). Property names are short, and a look-up by name happens
// several times for every routed message, so a look-up hashes the name once,
// probes a flat array and compares only names whose hash matches.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform::internal {

class PropMap {
 public:
  // The value stored under `name`, or nullptr.
  const std::intptr_t* Find(std::string_view name) const {
    if (size_ == 0) return nullptr;
    const std::uint64_t h = Hash(name);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.hash == h && SameName(s.name, name)) return &s.value;
    }
  }

  void Set(std::string_view name, std::intptr_t value) {
    if ((size_ + 1) * 2 > slots_.size()) Grow();
    const std::uint64_t h = Hash(name);
    std::size_t i = h & mask_;
    for (;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.used) break;
      if (s.hash == h && s.name == name) {
        s.value = value;
        return;
      }
    }
    slots_[i] = Slot{h, std::string(name), value, true};
    ++size_;
  }

  // Removes the entry; returns whether it was there.
  bool Erase(std::string_view name) {
    if (size_ == 0) return false;
    const std::uint64_t h = Hash(name);
    std::size_t i = h & mask_;
    for (;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (!s.used) return false;
      if (s.hash == h && s.name == name) break;
    }
    // Backward shift: move later entries of the run into the hole when
    // their home slot lies at or before it.
    std::size_t hole = i;
    for (std::size_t j = (hole + 1) & mask_; slots_[j].used; j = (j + 1) & mask_) {
      std::size_t home = slots_[j].hash & mask_;
      if (((j - home) & mask_) >= ((j - hole) & mask_)) {
        slots_[hole] = std::move(slots_[j]);
        hole = j;
      }
    }
    slots_[hole] = Slot{};
    --size_;
    return true;
  }

  std::size_t Size() const { return size_; }

  template <typename Fn>
  void ForEach(Fn&& fn) const {
    for (const Slot& s : slots_)
      if (s.used) fn(s.name, s.value);
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::string name;
    std::intptr_t value = 0;
    bool used = false;
  };

  // Names are short: compare them in place rather than through a library
  // call.
  static bool SameName(const std::string& a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  }

  // Eight bytes at a time, then a final mix: names are around ten bytes,
  // so this is two or three multiplications per look-up.
  static std::uint64_t Hash(std::string_view s) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = s.size() * kMul;
    const char* p = s.data();
    std::size_t n = s.size();
    while (n >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      h = (h ^ w) * kMul;
      h ^= h >> 32;
      p += 8;
      n -= 8;
    }
    if (n > 0) {
      // Gather the tail in a register: a short copy through memory would
      // stall the load that follows it.
      std::uint64_t w = 0;
      for (std::size_t i = 0; i < n; ++i) w |= std::uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
      h = (h ^ w) * kMul;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
  }

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    size_ = 0;
    for (Slot& s : old)
      if (s.used) Set(s.name, s.value);
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace corvane::platform::internal

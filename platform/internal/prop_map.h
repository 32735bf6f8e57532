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

  // Names are short (a handle, a message number, a slot index), so both the
  // comparison and the hash read them in at most a few word-sized loads
  // that may overlap, with no loop whose length depends on the name: a
  // loop's exit would be mispredicted as names of different lengths come by.
  static std::uint64_t Load64(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  static std::uint64_t Load32(const char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
  }
  // The first and last word of a name (the same word twice when it is
  // short); names up to 16 bytes are fully covered by the pair.
  static void Edges(const char* p, std::size_t n, std::uint64_t& a, std::uint64_t& b) {
    if (n >= 8) {
      a = Load64(p);
      b = Load64(p + n - 8);
    } else if (n >= 4) {
      a = Load32(p);
      b = Load32(p + n - 4);
    } else {
      a = n == 0 ? 0 : (std::uint64_t(static_cast<unsigned char>(p[0])) << 16) |
                           (std::uint64_t(static_cast<unsigned char>(p[n / 2])) << 8) |
                           static_cast<unsigned char>(p[n - 1]);
      b = 0;
    }
  }

  static bool SameName(const std::string& a, std::string_view b) {
    const std::size_t n = b.size();
    if (a.size() != n) return false;
    if (n > 16) return std::memcmp(a.data(), b.data(), n) == 0;
    std::uint64_t a0, a1, b0, b1;
    Edges(a.data(), n, a0, a1);
    Edges(b.data(), n, b0, b1);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }

  static std::uint64_t Hash(std::string_view s) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    const char* p = s.data();
    std::size_t n = s.size();
    std::uint64_t h = (n + 1) * kMul;
    while (n > 16) {
      h = (h ^ Load64(p)) * kMul;
      h ^= h >> 32;
      p += 8;
      n -= 8;
    }
    std::uint64_t a, b;
    Edges(p, n, a, b);
    h = (h ^ a) * kMul;
    h = (h ^ (h >> 29) ^ b) * 0xBF58476D1CE4E5B9ull;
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

// A table that issues 32-bit handles for platform objects. A handle carries
// a slot index and a generation, so an unknown or stale handle (one whose
// object is gone, even if its slot was reused) is detected and answered with
// the service's invalid-handle code instead of being dereferenced.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace corvane::platform {

template <typename T>
class HandleTable {
 public:
  using Handle = std::uint32_t;

  // Stores the object and returns its handle; 0 only when the table is full.
  Handle Add(std::shared_ptr<T> object) {
    std::lock_guard lock(mutex_);
    std::uint32_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else {
      if (slots_.size() >= kIndexMask) return 0;  // table full
      index = static_cast<std::uint32_t>(slots_.size());
      slots_.push_back({});
    }
    Slot& s = slots_[index];
    s.generation = (s.generation % kMaxGeneration) + 1;
    s.object = std::move(object);
    return Compose(index, s.generation);
  }

  // The object, or nullptr for an unknown or stale handle.
  std::shared_ptr<T> Get(Handle h) const {
    std::lock_guard lock(mutex_);
    const Slot* s = Find(h);
    return s ? s->object : nullptr;
  }

  // Removes the object and returns it (nullptr for an unknown handle).
  std::shared_ptr<T> Remove(Handle h) {
    std::lock_guard lock(mutex_);
    Slot* s = const_cast<Slot*>(Find(h));
    if (!s) return nullptr;
    std::shared_ptr<T> out = std::move(s->object);
    s->object.reset();
    free_.push_back(Decompose(h));
    return out;
  }

  // Snapshot of the live objects.
  std::vector<std::shared_ptr<T>> All() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<T>> out;
    for (const Slot& s : slots_)
      if (s.object) out.push_back(s.object);
    return out;
  }

  std::size_t Size() const {
    std::lock_guard lock(mutex_);
    return slots_.size() - free_.size();
  }

  void Clear() {
    std::vector<std::shared_ptr<T>> doomed;
    {
      std::lock_guard lock(mutex_);
      for (std::uint32_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].object) {
          doomed.push_back(std::move(slots_[i].object));
          slots_[i].object.reset();
          free_.push_back(i);
        }
      }
    }
    // Objects are released outside the lock: their destructors may use the
    // table again.
  }

 private:
  // 18 bits of slot index, 13 bits of generation: handles stay positive
  // when read as signed 32-bit values.
  static constexpr std::uint32_t kIndexBits = 18;
  static constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1;
  static constexpr std::uint32_t kMaxGeneration = (1u << 13) - 1;

  struct Slot {
    std::uint32_t generation = 0;
    std::shared_ptr<T> object;
  };

  static Handle Compose(std::uint32_t index, std::uint32_t generation) {
    return (generation << kIndexBits) | (index + 1);
  }
  static std::uint32_t Decompose(Handle h) { return (h & kIndexMask) - 1; }

  const Slot* Find(Handle h) const {
    if ((h & kIndexMask) == 0) return nullptr;
    std::uint32_t index = Decompose(h);
    if (index >= slots_.size()) return nullptr;
    const Slot& s = slots_[index];
    if (!s.object || s.generation != (h >> kIndexBits)) return nullptr;
    return &s;
  }

  mutable std::mutex mutex_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
};

}  // namespace corvane::platform

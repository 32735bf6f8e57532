#include "platform/sip/call_memory.h"

#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_ASAN 1
#endif
#endif
#ifdef CORVANE_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace corvane::platform::sip {

namespace {

constexpr std::size_t kBlock = std::size_t{2} << 20;  // one large page
constexpr std::size_t kGrain = 64;                    // one cache line
constexpr std::size_t kClasses = kLargestCallObject / kGrain + 1;

// Blocks given back are poisoned for the address sanitizer until taken
// again, and what the pool holds is scanned for the pointers it keeps.
void Hide(void* p, std::size_t n) {
#ifdef CORVANE_ASAN
  ASAN_POISON_MEMORY_REGION(p, n);
#else
  (void)p, (void)n;
#endif
}
void Show(void* p, std::size_t n) {
#ifdef CORVANE_ASAN
  ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
  (void)p, (void)n;
#endif
}

struct FreeBlock {
  FreeBlock* next;
};

class Pool {
 public:
  void* Take(std::size_t size) {
    const std::size_t grains = (size + kGrain - 1) / kGrain;
    std::lock_guard<std::mutex> hold(lock_);
    void* p = nullptr;
    if (FreeBlock* f = free_[grains]) {
      Show(f, grains * kGrain);
      free_[grains] = f->next;
      p = f;
    } else {
      const std::size_t bytes = grains * kGrain;
      if (bytes > left_) NewBlock();
      p = next_;
      next_ += bytes;
      left_ -= bytes;
      Show(p, bytes);
    }
    return p;
  }

  void Give(void* block, std::size_t size) noexcept {
    const std::size_t grains = (size + kGrain - 1) / kGrain;
    std::lock_guard<std::mutex> hold(lock_);
    auto* f = static_cast<FreeBlock*>(block);
    f->next = free_[grains];
    free_[grains] = f;
    Hide(block, grains * kGrain);
  }

 private:
  // A fresh 2 MB block aligned to 2 MB, so that one large page can back
  // it; what is left of the old one stays unused.
  void NewBlock() {
    void* raw = mmap(nullptr, 2 * kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kBlock - 1) & ~(kBlock - 1);
    if (aligned > start) (void)munmap(raw, aligned - start);
    if (const std::uintptr_t end = start + 2 * kBlock; end > aligned + kBlock)
      (void)munmap(reinterpret_cast<void*>(aligned + kBlock), end - aligned - kBlock);
    next_ = reinterpret_cast<std::byte*>(aligned);
    left_ = kBlock;
    // A hint: without large pages the block works the same.
    (void)madvise(next_, kBlock, MADV_HUGEPAGE);
#ifdef CORVANE_ASAN
    __lsan_register_root_region(next_, kBlock);
#endif
    Hide(next_, kBlock);
  }

  std::mutex lock_;
  std::array<FreeBlock*, kClasses> free_{};
  std::byte* next_ = nullptr;
  std::size_t left_ = 0;
};

// Never destroyed: calls may end while the process exits.
Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

}  // namespace

void* TakeCallMemory(std::size_t size) {
  if (size == 0) size = 1;
  if (size > kLargestCallObject) return ::operator new(size, std::align_val_t{kGrain});
  return ThePool().Take(size);
}

void GiveCallMemory(void* block, std::size_t size) noexcept {
  if (!block) return;
  if (size == 0) size = 1;
  if (size > kLargestCallObject) {
    ::operator delete(block, std::align_val_t{kGrain});
    return;
  }
  ThePool().Give(block, size);
}

}  // namespace corvane::platform::sip

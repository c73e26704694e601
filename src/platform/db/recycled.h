// Memory blocks of one size kept per thread for reuse: what a statement makes and frees
// again on every run (its connection object, the share count of its pooled handle)
// costs no allocation once the thread has run one.
//
// Each thread keeps a few blocks of each size; a block given back beyond those, or
// after the thread's store has gone (a thread-local object released while the thread
// ends), goes back to the heap. A block may be given back on another thread than the
// one it came from: it is plain memory, and joins that thread's store.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace quillon::db {

template <size_t Size>
class RecycledBlocks {
 public:
  static void* Take() {
    Store* store = Current();
    if (store != nullptr && store->count > 0) return store->blocks[--store->count];
    return ::operator new(Size);
  }
  static void Give(void* block) noexcept {
    Store* store = Current();
    if (store != nullptr && store->count < kKept) {
      store->blocks[store->count++] = block;
      return;
    }
    ::operator delete(block);
  }

 private:
  static constexpr int kKept = 4;
  struct Store {
    void* blocks[kKept] = {};
    int count = 0;
    ~Store() {
      gone = true;
      while (count > 0) ::operator delete(blocks[--count]);
    }
  };
  // Set once the thread's store is destroyed; a plain flag stays readable after that.
  static inline thread_local bool gone = false;
  static Store* Current() noexcept {
    if (gone) return nullptr;
    thread_local Store store;
    return &store;
  }
};

// An allocator of single objects from RecycledBlocks (arrays from the heap), for the
// share count of a std::shared_ptr made with a deleter.
template <typename T>
struct RecyclingAllocator {
  using value_type = T;
  RecyclingAllocator() noexcept = default;
  template <typename U>
  RecyclingAllocator(const RecyclingAllocator<U>&) noexcept {
  }  // NOLINT(google-explicit-constructor): as allocators convert
  T* allocate(size_t n) {
    return n == 1 ? static_cast<T*>(RecycledBlocks<sizeof(T)>::Take()) : std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n == 1) {
      RecycledBlocks<sizeof(T)>::Give(p);
    } else {
      std::allocator<T>().deallocate(p, n);
    }
  }
  template <typename U>
  bool operator==(const RecyclingAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace quillon::db

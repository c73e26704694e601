#include "platform/db/pool.h"

#include <algorithm>

namespace quillon::db {

std::atomic<int> NativeHandle::live_{0};

NativeHandle::NativeHandle() { live_.fetch_add(1, std::memory_order_relaxed); }
NativeHandle::~NativeHandle() { live_.fetch_sub(1, std::memory_order_relaxed); }
int NativeHandle::LiveCount() { return live_.load(std::memory_order_relaxed); }

namespace {

// The handles one thread released last, newest at the back. A handle kept from
// before a Clear (an older generation) is closed instead of reused.
struct ThreadIdle {
  struct Slot {
    const HandlePool::Key* key;
    uint64_t generation;
    std::unique_ptr<NativeHandle> handle;
  };
  std::vector<Slot> slots;
  ~ThreadIdle();
};

// Set when this thread's list is gone (the thread is ending): handles released after
// that, by thread-local objects destroyed later, go to the shared lists.
thread_local bool t_idle_gone = false;
thread_local ThreadIdle t_idle;

ThreadIdle::~ThreadIdle() { t_idle_gone = true; }

}  // namespace

HandlePool& HandlePool::Instance() {
  // Never destroyed: handles may be released by threads that outlive static destruction.
  static HandlePool* pool = new HandlePool();
  return *pool;
}

const HandlePool::Key* HandlePool::Intern(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::unique_ptr<Key>& key = keys_[name];
  if (!key) {
    key = std::make_unique<Key>();
    key->name = name;
  }
  return key.get();
}

std::shared_ptr<NativeHandle> HandlePool::Acquire(const Key* key, const Factory& make) {
  std::unique_ptr<NativeHandle> handle;
  if (!t_idle_gone) {
    const uint64_t generation = generation_.load(std::memory_order_acquire);
    auto& slots = t_idle.slots;
    // Handles from before a Clear are closed here, by the thread that kept them.
    slots.erase(std::remove_if(slots.begin(), slots.end(),
                               [&](const ThreadIdle::Slot& s) { return s.generation != generation; }),
                slots.end());
    for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
      if (it->key == key) {
        handle = std::move(it->handle);
        slots.erase(std::next(it).base());
        break;
      }
    }
  }
  if (!handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& idle = key->idle;
    if (!idle.empty()) {
      handle = std::move(idle.back());
      idle.pop_back();
    }
  }
  if (!handle) handle = make();
  return std::shared_ptr<NativeHandle>(handle.release(), [this, key](NativeHandle* h) { GiveBack(key, h); });
}

void HandlePool::GiveBack(const Key* key, NativeHandle* raw) {
  std::unique_ptr<NativeHandle> handle(raw);
  bool reusable = false;
  try {
    reusable = handle->PrepareForReuse();
  } catch (...) {
    reusable = false;
  }
  if (!reusable) return;  // closed by the unique_ptr
  const uint64_t generation = generation_.load(std::memory_order_acquire);
  if (!t_idle_gone) {
    auto& slots = t_idle.slots;
    if (slots.size() == kThreadIdle) {
      // The oldest goes to the shared list to make room.
      std::unique_ptr<NativeHandle> oldest = std::move(slots.front().handle);
      const Key* oldest_key = slots.front().key;
      const bool current = slots.front().generation == generation;
      slots.erase(slots.begin());
      if (current) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& idle = oldest_key->idle;
        if (idle.size() < kMaxIdle) idle.push_back(std::move(oldest));
      }
    }
    slots.push_back({key, generation, std::move(handle)});
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  auto& idle = key->idle;
  if (idle.size() < kMaxIdle) idle.push_back(std::move(handle));
  // else closed by the unique_ptr
}

void HandlePool::Clear() {
  std::vector<std::unique_ptr<NativeHandle>> doomed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    generation_.fetch_add(1, std::memory_order_acq_rel);
    for (auto& [name, key] : keys_) {
      for (auto& h : key->idle) doomed.push_back(std::move(h));
      key->idle.clear();
    }
  }
  if (!t_idle_gone) t_idle.slots.clear();
}

}  // namespace quillon::db

#include "platform/db/pool.h"

#include <algorithm>

#include "core/error.h"
#include "platform/db/recycled.h"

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

bool Capped(const HandlePool::Key* key) { return key->policy.max_open > 0; }

}  // namespace

HandlePool& HandlePool::Instance() {
  // Never destroyed: handles may be released by threads that outlive static destruction.
  static HandlePool* pool = new HandlePool();
  return *pool;
}

const HandlePool::Key* HandlePool::Intern(const std::string& name, const PoolPolicy& policy) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::unique_ptr<Key>& key = keys_[name];
  if (!key) {
    key = std::make_unique<Key>();
    key->name = name;
    key->policy = policy;
    // A capped pool counts every handle it made: none may hide in a thread's slots.
    if (policy.max_open > 0) key->policy.thread_slots = false;
    if (policy.idle_timeout.count() > 0) StartReaper();
  }
  return key.get();
}

std::unique_ptr<NativeHandle> HandlePool::TakeShared(const Key* key) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto& idle = key->idle;
  if (idle.empty()) return nullptr;
  std::unique_ptr<NativeHandle> handle = std::move(idle.back().handle);
  idle.pop_back();
  return handle;
}

std::unique_ptr<NativeHandle> HandlePool::TakeIdle(const Key* key) {
  if (key->policy.thread_slots && !t_idle_gone) {
    const uint64_t generation = generation_.load(std::memory_order_acquire);
    auto& slots = t_idle.slots;
    // Handles from before a Clear are closed here, by the thread that kept them.
    slots.erase(std::remove_if(slots.begin(), slots.end(),
                               [&](const ThreadIdle::Slot& s) { return s.generation != generation; }),
                slots.end());
    for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
      if (it->key == key) {
        std::unique_ptr<NativeHandle> handle = std::move(it->handle);
        slots.erase(std::next(it).base());
        return handle;
      }
    }
  }
  return TakeShared(key);
}

std::shared_ptr<NativeHandle> HandlePool::Acquire(const Key* key, const Factory& make) {
  std::unique_ptr<NativeHandle> handle;
  for (;;) {
    handle = TakeIdle(key);
    if (!handle) break;
    bool sound = false;
    try {
      sound = handle->StillSound();
    } catch (...) {
      sound = false;
    }
    if (sound) break;
    handle.reset();  // closed; a capped pool has room for one more
    if (Capped(key)) Closed(key);
  }
  if (!handle && Capped(key)) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto deadline = Clock::now() + key->policy.wait_timeout;
    while (key->idle.empty() && key->open >= key->policy.max_open) {
      if (released_.wait_until(lock, deadline) == std::cv_status::timeout && key->idle.empty() &&
          key->open >= key->policy.max_open) {
        throw Error(-2147467259,
                    u"Timeout expired: all " + DecimalText(static_cast<int64_t>(key->policy.max_open)) +
                        u" connections the pool may open are in use (Max Pool Size)",
                    u"quillon.db");
      }
    }
    if (!key->idle.empty()) {
      lock.unlock();
      return Acquire(key, make);  // a handle came back: take it (and check it) as any idle one
    }
    ++key->open;
  }
  if (!handle) {
    try {
      handle = make();
    } catch (...) {
      if (Capped(key)) Closed(key);
      throw;
    }
  }
  // The share count comes from the thread's recycled blocks: taking a handle and giving
  // it back again allocates nothing.
  return std::shared_ptr<NativeHandle>(
      handle.release(), [this, key](NativeHandle* h) { GiveBack(key, h); }, RecyclingAllocator<NativeHandle>());
}

void HandlePool::Closed(const Key* key) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (key->open > 0) --key->open;
  }
  released_.notify_one();
}

void HandlePool::GiveBack(const Key* key, NativeHandle* raw) {
  std::unique_ptr<NativeHandle> handle(raw);
  bool reusable = false;
  try {
    reusable = handle->PrepareForReuse();
  } catch (...) {
    reusable = false;
  }
  if (!reusable) {
    handle.reset();
    if (Capped(key)) Closed(key);
    return;
  }
  const uint64_t generation = generation_.load(std::memory_order_acquire);
  if (key->policy.thread_slots && !t_idle_gone) {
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
        if (idle.size() < oldest_key->policy.max_idle) idle.push_back({std::move(oldest), Clock::now()});
      }
    }
    slots.push_back({key, generation, std::move(handle)});
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& idle = key->idle;
    if (idle.size() < key->policy.max_idle) {
      idle.push_back({std::move(handle), Clock::now()});
      handle = nullptr;
    }
  }
  if (handle) {
    handle.reset();  // the shared list is full: closed
    if (Capped(key)) Closed(key);
    return;
  }
  released_.notify_one();
}

void HandlePool::CloseExpired(Clock::time_point now) {
  std::vector<std::unique_ptr<NativeHandle>> doomed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [name, key] : keys_) {
      const auto timeout = key->policy.idle_timeout;
      if (timeout.count() <= 0) continue;
      auto& idle = key->idle;
      size_t expired = 0;
      while (expired < idle.size() && idle[expired].since + timeout <= now) ++expired;
      for (size_t i = 0; i < expired; ++i) doomed.push_back(std::move(idle[i].handle));
      idle.erase(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(expired));
      if (Capped(key.get())) key->open -= std::min(key->open, expired);
    }
  }
  if (!doomed.empty()) released_.notify_all();
  // closed here, outside the lock: closing a server's session may take a round trip
}

void HandlePool::StartReaper() {
  // Called with the mutex held.
  if (reaper_started_) return;
  reaper_started_ = true;
  std::thread([this] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      CloseExpired();
    }
  }).detach();
}

void HandlePool::Clear() {
  std::vector<std::unique_ptr<NativeHandle>> doomed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    generation_.fetch_add(1, std::memory_order_acq_rel);
    for (auto& [name, key] : keys_) {
      for (auto& idle : key->idle) doomed.push_back(std::move(idle.handle));
      if (Capped(key.get())) key->open -= std::min(key->open, key->idle.size());
      key->idle.clear();
    }
  }
  released_.notify_all();
  if (!t_idle_gone) t_idle.slots.clear();
}

}  // namespace quillon::db

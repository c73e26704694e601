#include "platform/db/pool.h"

namespace quillon::db {

std::atomic<int> NativeHandle::live_{0};

NativeHandle::NativeHandle() { live_.fetch_add(1, std::memory_order_relaxed); }
NativeHandle::~NativeHandle() { live_.fetch_sub(1, std::memory_order_relaxed); }
int NativeHandle::LiveCount() { return live_.load(std::memory_order_relaxed); }

HandlePool& HandlePool::Instance() {
  // Never destroyed: handles may be released by threads that outlive static destruction.
  static HandlePool* pool = new HandlePool();
  return *pool;
}

std::shared_ptr<NativeHandle> HandlePool::Acquire(const std::string& key, const Factory& make) {
  std::unique_ptr<NativeHandle> handle;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = idle_.find(key);
    if (it != idle_.end() && !it->second.empty()) {
      handle = std::move(it->second.back());
      it->second.pop_back();
    }
  }
  if (!handle) handle = make();
  return std::shared_ptr<NativeHandle>(handle.release(), [this, key](NativeHandle* h) { GiveBack(key, h); });
}

void HandlePool::GiveBack(const std::string& key, NativeHandle* raw) {
  std::unique_ptr<NativeHandle> handle(raw);
  bool reusable = false;
  try {
    reusable = handle->PrepareForReuse();
  } catch (...) {
    reusable = false;
  }
  if (!reusable) return;  // closed by the unique_ptr
  std::lock_guard<std::mutex> lock(mutex_);
  auto& list = idle_[key];
  if (list.size() < kMaxIdle) list.push_back(std::move(handle));
}

void HandlePool::Clear() {
  std::unordered_map<std::string, std::vector<std::unique_ptr<NativeHandle>>> doomed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    doomed.swap(idle_);
  }
}

}  // namespace quillon::db

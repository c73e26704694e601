// HandlePool: per-connection-string pools of open native database handles.
//
// The database helpers open and close a connection for every statement; the pool
// makes that cheap by keeping released handles open for the next Open with the same
// string. A handle goes back only when it is reusable (no transaction left open, no
// broken link); otherwise it is closed. At most kMaxIdle handles wait per string.
//
// Thread safety: all members may be called from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillon::db {

class NativeHandle {
 public:
  NativeHandle();
  virtual ~NativeHandle();
  NativeHandle(const NativeHandle&) = delete;
  NativeHandle& operator=(const NativeHandle&) = delete;
  // Makes the handle ready for its next user; false when it must be closed instead.
  virtual bool PrepareForReuse() = 0;
  static int LiveCount();

 private:
  static std::atomic<int> live_;
};

class HandlePool {
 public:
  static constexpr size_t kMaxIdle = 16;
  using Factory = std::function<std::unique_ptr<NativeHandle>()>;

  static HandlePool& Instance();

  // An idle handle for `key`, or a new one from `make`. The returned pointer gives
  // the handle back to the pool when its last owner releases it.
  std::shared_ptr<NativeHandle> Acquire(const std::string& key, const Factory& make);
  void Clear();

 private:
  void GiveBack(const std::string& key, NativeHandle* handle);

  std::mutex mutex_;
  std::unordered_map<std::string, std::vector<std::unique_ptr<NativeHandle>>> idle_;
};

}  // namespace quillon::db

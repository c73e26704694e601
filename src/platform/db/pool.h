// HandlePool: per-connection-string pools of open native database handles.
//
// The database helpers open and close a connection for every statement; the pool
// makes that cheap by keeping released handles open for the next Open with the same
// string. A handle goes back only when it is reusable (no transaction left open, no
// broken link); otherwise it is closed.
//
// Each thread keeps the last few handles it released (kThreadIdle in all) for itself,
// so a thread that opens and closes connections in a loop takes no lock and shares no
// memory with other threads; beyond those, at most kMaxIdle handles wait per string in
// the list the threads share. A pool key is made once per string (Intern) and kept for
// the life of the process, so giving a handle back copies no string. Clear closes every
// shared idle handle and the calling thread's own; the handles other threads keep are
// closed by them, on their next Acquire or when they end.
//
// Thread safety: all members may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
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
  static constexpr size_t kMaxIdle = 16;    // per string, in the shared list
  static constexpr size_t kThreadIdle = 2;  // per thread, whatever their strings
  using Factory = std::function<std::unique_ptr<NativeHandle>()>;

  // The pool of one connection string.
  struct Key {
    std::string name;
    mutable std::vector<std::unique_ptr<NativeHandle>> idle;  // guarded by the pool's mutex
  };

  static HandlePool& Instance();

  // The key of `name`, the same one for every call with that name.
  const Key* Intern(const std::string& name);

  // An idle handle for `key`, or a new one from `make`. The returned pointer gives
  // the handle back to the pool when its last owner releases it.
  std::shared_ptr<NativeHandle> Acquire(const Key* key, const Factory& make);
  std::shared_ptr<NativeHandle> Acquire(const std::string& name, const Factory& make) {
    return Acquire(Intern(name), make);
  }
  void Clear();

 private:
  void GiveBack(const Key* key, NativeHandle* handle);

  std::mutex mutex_;
  std::unordered_map<std::string, std::unique_ptr<Key>> keys_;
  std::atomic<uint64_t> generation_{0};  // moves on every Clear
};

}  // namespace quillon::db

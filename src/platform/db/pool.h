// HandlePool: per-connection-string pools of open native database handles.
//
// The database helpers open and close a connection for every statement; the pool
// makes that cheap by keeping released handles open for the next Open with the same
// string. A handle goes back only when it is reusable (no transaction left open, no
// broken link); otherwise it is closed. A handle taken from the idle list is asked
// whether it is still sound (a server may have closed it meanwhile) and replaced by a
// new one when it is not.
//
// Each string's pool follows its policy:
//   - thread slots (the embedded database's): each thread keeps the last few handles
//     it released (kThreadIdle in all) for itself, so a thread that opens and closes
//     connections in a loop takes no lock and shares no memory with other threads;
//     beyond those, at most max_idle handles wait in the list the threads share;
//   - a cap on the handles open at once (a server's): an Acquire past it waits for one
//     to be released, and fails with Error once wait_timeout has passed;
//   - an idle timeout: a handle unused that long is closed (by a reaper thread the
//     pool starts when a policy first asks for it), so a quiet process holds no
//     sessions on the server.
// A pool key is made once per string (Intern) and kept for the life of the process, so
// giving a handle back copies no string. Clear closes every shared idle handle and the
// calling thread's own; the handles other threads keep are closed by them, on their
// next Acquire or when they end.
//
// Thread safety: all members may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
  // Whether a handle that waited in the pool can still be used; false closes it.
  virtual bool StillSound() { return true; }
  static int LiveCount();

 private:
  static std::atomic<int> live_;
};

struct PoolPolicy {
  bool thread_slots = true;
  size_t max_idle = 16;                       // per string, in the shared list
  size_t max_open = 0;                        // 0: no cap
  std::chrono::milliseconds idle_timeout{0};  // 0: idle handles stay open
  std::chrono::milliseconds wait_timeout{15000};
};

class HandlePool {
 public:
  static constexpr size_t kMaxIdle = 16;    // the default policy's shared list, per string
  static constexpr size_t kThreadIdle = 2;  // per thread, whatever their strings
  using Factory = std::function<std::unique_ptr<NativeHandle>()>;
  using Clock = std::chrono::steady_clock;

  // The pool of one connection string.
  struct Key {
    std::string name;
    PoolPolicy policy;
    struct Idle {
      std::unique_ptr<NativeHandle> handle;
      Clock::time_point since;
    };
    mutable std::vector<Idle> idle;  // oldest first; guarded by the pool's mutex
    mutable size_t open = 0;         // handles made and not yet closed (counted for a capped pool)
  };

  static HandlePool& Instance();

  // The key of `name`, the same one for every call with that name; the policy of its
  // first Intern stands.
  const Key* Intern(const std::string& name, const PoolPolicy& policy = PoolPolicy());

  // An idle handle for `key`, or a new one from `make`. The returned pointer gives
  // the handle back to the pool when its last owner releases it.
  std::shared_ptr<NativeHandle> Acquire(const Key* key, const Factory& make);
  std::shared_ptr<NativeHandle> Acquire(const std::string& name, const Factory& make) {
    return Acquire(Intern(name), make);
  }
  void Clear();

  // Closes the idle handles that have waited longer than their policy allows (the
  // reaper calls it every second; tests call it to step time).
  void CloseExpired(Clock::time_point now = Clock::now());

 private:
  std::unique_ptr<NativeHandle> TakeIdle(const Key* key);
  std::unique_ptr<NativeHandle> TakeShared(const Key* key);
  void GiveBack(const Key* key, NativeHandle* handle);
  void Closed(const Key* key);
  void StartReaper();

  std::mutex mutex_;
  std::condition_variable released_;
  std::unordered_map<std::string, std::unique_ptr<Key>> keys_;
  std::atomic<uint64_t> generation_{0};  // moves on every Clear
  bool reaper_started_ = false;
};

}  // namespace quillon::db

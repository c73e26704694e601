#include "platform/db/pool.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quillon::db {
namespace {

// A handle whose reusability the test decides.
class FakeHandle : public NativeHandle {
 public:
  explicit FakeHandle(int id, bool reusable = true, bool throws = false) : id(id), reusable(reusable), throws(throws) {}
  bool PrepareForReuse() override {
    ++prepared;
    if (throws) throw std::runtime_error("cannot tell");
    return reusable;
  }
  int id;
  bool reusable, throws;
  int prepared = 0;
};

class Pool : public ::testing::Test {
 protected:
  void SetUp() override { HandlePool::Instance().Clear(); }
  void TearDown() override { HandlePool::Instance().Clear(); }

  std::shared_ptr<NativeHandle> Acquire(const std::string& key, bool reusable = true, bool throws = false) {
    return HandlePool::Instance().Acquire(key, [&] { return std::make_unique<FakeHandle>(++made_, reusable, throws); });
  }
  static int Id(const std::shared_ptr<NativeHandle>& h) { return static_cast<FakeHandle&>(*h).id; }
  int made_ = 0;
};

TEST_F(Pool, ReleasedHandlesServeTheNextOpenOfTheSameString) {
  const int live = NativeHandle::LiveCount();
  auto a = Acquire("one");
  EXPECT_EQ(Id(a), 1);
  a.reset();
  auto again = Acquire("one");
  EXPECT_EQ(Id(again), 1);  // reused, made ready once
  EXPECT_EQ(static_cast<FakeHandle&>(*again).prepared, 1);
  auto other = Acquire("two");
  EXPECT_EQ(Id(other), 2);  // another string never shares
  auto busy = Acquire("one");
  EXPECT_EQ(Id(busy), 3);  // the idle one is in use: a new one
  EXPECT_EQ(NativeHandle::LiveCount(), live + 3);
  again.reset(), other.reset(), busy.reset();
  EXPECT_EQ(NativeHandle::LiveCount(), live + 3);  // all idle in the pool
  HandlePool::Instance().Clear();
  EXPECT_EQ(NativeHandle::LiveCount(), live);
}

TEST_F(Pool, HandlesThatCannotBeReusedAreClosed) {
  const int live = NativeHandle::LiveCount();
  Acquire("k", false).reset();
  Acquire("k", true, true).reset();  // a handle that fails to say is closed too
  EXPECT_EQ(NativeHandle::LiveCount(), live);
  EXPECT_EQ(Id(Acquire("k")), 3);
}

TEST_F(Pool, AtMostSoManyIdleHandlesWaitPerString) {
  const int live = NativeHandle::LiveCount();
  std::vector<std::shared_ptr<NativeHandle>> held;
  for (size_t i = 0; i < HandlePool::kMaxIdle + HandlePool::kThreadIdle + 5; ++i) held.push_back(Acquire("k"));
  held.clear();
  // The releasing thread keeps its few; the shared list takes no more than its limit.
  EXPECT_EQ(NativeHandle::LiveCount(), live + static_cast<int>(HandlePool::kMaxIdle + HandlePool::kThreadIdle));
}

TEST_F(Pool, AHandleReleasedByOneThreadServesAnotherOnceTheFirstHasEnough) {
  const int live = NativeHandle::LiveCount();
  std::thread([&] {
    std::vector<std::shared_ptr<NativeHandle>> held;
    for (size_t i = 0; i < HandlePool::kThreadIdle + 1; ++i) held.push_back(Acquire("k"));
  }).join();
  // The ending thread closed the ones it kept; the one beyond them waits in the shared list.
  EXPECT_EQ(NativeHandle::LiveCount(), live + 1);
  auto h = Acquire("k");
  EXPECT_EQ(Id(h), 1);  // the oldest released went to the shared list
  EXPECT_EQ(NativeHandle::LiveCount(), live + 1);
}

TEST_F(Pool, ClearClosesWhatOtherThreadsKeepOnTheirNextUse) {
  const int live = NativeHandle::LiveCount();
  std::mutex m;
  std::condition_variable cv;
  int step = 0;
  std::thread other([&] {
    Acquire("k").reset();  // kept by this thread
    {
      std::unique_lock<std::mutex> lock(m);
      step = 1;
      cv.notify_all();
      cv.wait(lock, [&] { return step == 2; });
    }
    auto h = Acquire("k");  // the kept one is from before the Clear: a new one
    EXPECT_EQ(Id(h), 2);
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return step == 1; });
  }
  EXPECT_EQ(NativeHandle::LiveCount(), live + 1);
  HandlePool::Instance().Clear();
  {
    std::lock_guard<std::mutex> lock(m);
    step = 2;
  }
  cv.notify_all();
  other.join();
  EXPECT_EQ(NativeHandle::LiveCount(), live);
}

TEST_F(Pool, ThreadsShareThePoolSafely) {
  const int live = NativeHandle::LiveCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 500; ++i) {
        auto h = HandlePool::Instance().Acquire("shared", [] { return std::make_unique<FakeHandle>(0); });
        EXPECT_NE(h, nullptr);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(NativeHandle::LiveCount(), live + 8);
}

}  // namespace
}  // namespace quillon::db

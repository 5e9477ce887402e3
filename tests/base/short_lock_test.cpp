#include "platform/base/short_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using platform::ShortLock;

// Threads that take the lock over and over, each holding it for a few steps (a count
// read, a wait of a few steps, the count written back), so that most of them find it
// taken and wait: no two are ever inside at once, and no increment is lost. A lock that
// let two in loses counts or sees a second holder; one whose holder wakes no waiter never
// lets the test end.
TEST(ShortLock, LetsOneThreadInAtATimeAndWakesEachWaiter) {
  for (std::size_t threads : {2u, 8u}) {
    SCOPED_TRACE(threads);
    constexpr std::size_t kRounds = 20000;
    ShortLock lock;
    std::size_t count = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> takers;
    for (std::size_t t = 0; t < threads; ++t) {
      takers.emplace_back([&] {
        for (std::size_t round = 0; round < kRounds; ++round) {
          std::lock_guard guard(lock);
          if (inside.fetch_add(1, std::memory_order_relaxed) != 0) overlapped = true;
          std::size_t seen = count;
          for (int step = 0; step < 8; ++step) std::atomic_signal_fence(std::memory_order_seq_cst);
          count = seen + 1;
          inside.fetch_sub(1, std::memory_order_relaxed);
        }
      });
    }
    for (std::thread &taker : takers) taker.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(count, threads * kRounds);
  }
}

// try_lock takes a free lock, never a taken one (not even by the thread that holds it),
// and takes it again once it was given back, also after another thread waited for it.
TEST(ShortLock, TriesOnlyAFreeLock) {
  ShortLock lock;
  EXPECT_TRUE(lock.try_lock());
  EXPECT_FALSE(lock.try_lock());
  std::atomic<bool> taken{false};
  std::thread waiter([&] {
    std::lock_guard guard(lock);
    taken = true;
  });
  lock.unlock();
  waiter.join();
  EXPECT_TRUE(taken);
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
  std::lock_guard guard(lock);
  EXPECT_FALSE(lock.try_lock());
}

}  // namespace

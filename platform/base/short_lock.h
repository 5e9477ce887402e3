// A lock that a program of one thread, the usual case, takes and gives back with one
// atomic instruction each way, where a mutex of the system costs a call into the C
// library each way. A thread that finds it taken waits in the kernel (std::atomic::wait)
// until it is given back, so a holder that is held up (the Linux source holds its lock
// while it reads a device's files) costs the waiters no processor time. It is not fair
// to waiters under heavy contention, which a lock held for a call's few steps never
// sees. Not recursive; used with std::lock_guard.
#pragma once

#include <atomic>

namespace platform {

class ShortLock {
 public:
  ShortLock() = default;
  ShortLock(const ShortLock &) = delete;
  ShortLock &operator=(const ShortLock &) = delete;

  void lock() {
    int free = kFree;
    if (state_.compare_exchange_strong(free, kTaken, std::memory_order_acquire)) [[likely]] {
      return;
    }
    LockWaiting();
  }

  bool try_lock() {
    int free = kFree;
    return state_.compare_exchange_strong(free, kTaken, std::memory_order_acquire);
  }

  void unlock() {
    if (state_.exchange(kFree, std::memory_order_release) == kWaitedFor) [[unlikely]] {
      state_.notify_one();
    }
  }

 private:
  static constexpr int kFree = 0;
  static constexpr int kTaken = 1;      // taken, and nobody waits for it
  static constexpr int kWaitedFor = 2;  // taken, and a thread may wait for it

  // Marks the lock as waited for before each wait, so that its holder wakes a waiter when
  // it gives it back; the thread that takes it so holds it marked, which at worst wakes a
  // thread that then finds it taken again and waits on.
  void LockWaiting() {
    while (state_.exchange(kWaitedFor, std::memory_order_acquire) != kFree) {
      state_.wait(kWaitedFor, std::memory_order_relaxed);
    }
  }

  std::atomic<int> state_{kFree};
};

}  // namespace platform

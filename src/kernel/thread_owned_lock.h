// A lock that knows which thread holds it, for work that an arithmetic fault
// may leave by a jump. A caller that keeps the process after a fault (a
// harness whose fault reporter leaves the signal handler with siglongjmp)
// skips every destructor on the way out, so a std::mutex taken in that work
// would stay held for ever, and the next render on the same thread would
// wait for itself. Here the holder that asks again can only be a thread
// whose earlier hold was cut short so: it goes on holding the lock. Other
// threads wait for it as for a mutex.
//
// Only the caller's own thread can be jumped out of like that; a caller that
// does so renders with one thread (set_render_threads(1)), so that no worker
// is still at the abandoned work.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

class ThreadOwnedLock {
 public:
  void lock() {
    const std::thread::id self = std::this_thread::get_id();
    // Only this thread ever stores its own id, so a relaxed load that finds
    // it is this thread's own earlier store.
    if (holder_.load(std::memory_order_relaxed) == self) return;
    mutex_.lock();
    holder_.store(self, std::memory_order_relaxed);
  }

  void unlock() {
    holder_.store(std::thread::id{}, std::memory_order_relaxed);
    mutex_.unlock();
  }

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> holder_{};
};

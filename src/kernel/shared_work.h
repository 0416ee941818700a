// Work shared out over threads of the renderer's own, for a run that asks
// for a number of threads (--threads) rather than the explorer's pool.
#pragma once

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

// Calls item(i) for every i from 0 to count - 1 on up to `threads` threads
// at once, the calling thread among them, and returns when every item is
// done. Items go out one at a time in order, so that neighbouring items run
// on different threads at once and a run of expensive ones is shared by all.
// No thread is started without an item for it; when fewer threads can be
// started than asked for, the ones running share all items.
template <typename Item>
void share_out(long count, int threads, Item&& item) {
  std::atomic<long> next{0};
  const auto work = [&] {
    for (long i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) item(i);
  };
  std::vector<std::thread> workers;
  for (int t = 1; t < threads && t < count; ++t) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (auto& worker : workers) worker.join();
}

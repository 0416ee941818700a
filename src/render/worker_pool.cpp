#include "render/worker_pool.h"

#include <fenv.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "arith/faults.h"

namespace {

constexpr int MOST_THREADS = 256;
// Largest chunk one thread takes at a time: small enough that a run of slow
// points (a patch of the set's interior) spreads over several threads.
constexpr long LARGEST_CHUNK = 64;

struct Batch {
  long count;
  void (*body)(void*, long, long);
  void* context;
  int threads;
  int traps;     // the calling thread's enabled arithmetic traps
  int rounding;  // and its rounding mode
  std::atomic<long> next{0};
};

struct Pool {
  std::mutex dispatch;  // one batch at a time; guards workers and threads
  std::vector<std::thread> workers;
  int threads = 0;  // 0: not decided yet

  std::mutex lock;  // guards what follows
  std::condition_variable wake;
  std::condition_variable finished;
  Batch* open = nullptr;  // the batch workers may still join
  unsigned long generation = 0;
  int inside = 0;  // workers that joined the current batch and are not done
  bool stopping = false;
};

// Never destroyed: idle workers wait on it until the process ends, whatever
// order the program's statics are torn down in.
Pool& pool() {
  static Pool* the_pool = new Pool;
  return *the_pool;
}

int default_thread_count() {
  if (const char* text = std::getenv("ZOOMREEL_THREADS")) {
    char* end = nullptr;
    errno = 0;
    const long wanted = std::strtol(text, &end, 10);
    if (errno == 0 && end != text && *end == '\0' && wanted >= 1) {
      return static_cast<int>(std::min<long>(wanted, MOST_THREADS));
    }
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, MOST_THREADS));
}

// Gives this thread the arithmetic environment of the thread that asked for
// the work, so that a fault traps in a worker exactly where it would have
// trapped in the program thread.
void adopt_arithmetic_environment(int traps, int rounding) {
  if (traps != 0) {
    enable_arithmetic_traps();
  } else {
    disable_arithmetic_traps();
  }
  fedisableexcept(FE_ALL_EXCEPT & ~traps);
  feenableexcept(traps);
  fesetround(rounding);
}

bool take_chunk(Batch& batch, long& begin, long& end) {
  long next = batch.next.load(std::memory_order_relaxed);
  for (;;) {
    if (next >= batch.count) return false;
    const long left = batch.count - next;
    const long size = std::clamp(left / (8L * batch.threads), 1L, LARGEST_CHUNK);
    if (batch.next.compare_exchange_weak(next, next + size, std::memory_order_relaxed)) {
      begin = next;
      end = next + size;
      return true;
    }
  }
}

void work_on(Batch& batch) {
  long begin = 0, end = 0;
  while (take_chunk(batch, begin, end)) batch.body(batch.context, begin, end);
}

void run_worker(Pool& p, unsigned long seen) {
  int traps = fegetexcept();
  int rounding = fegetround();
  for (;;) {
    Batch* batch = nullptr;
    {
      std::unique_lock<std::mutex> held(p.lock);
      p.wake.wait(held, [&] { return p.stopping || (p.open != nullptr && p.generation != seen); });
      if (p.stopping) return;
      seen = p.generation;
      batch = p.open;
      ++p.inside;
      // Under the lock: installing the fault handler is not meant to race.
      if (batch->traps != traps || batch->rounding != rounding) {
        adopt_arithmetic_environment(batch->traps, batch->rounding);
        traps = batch->traps;
        rounding = batch->rounding;
      }
    }
    work_on(*batch);
    {
      std::lock_guard<std::mutex> held(p.lock);
      if (--p.inside == 0) p.finished.notify_all();
    }
  }
}

// With p.dispatch held.
void stop_workers(Pool& p) {
  {
    std::lock_guard<std::mutex> held(p.lock);
    p.stopping = true;
  }
  p.wake.notify_all();
  for (auto& worker : p.workers) worker.join();
  p.workers.clear();
  std::lock_guard<std::mutex> held(p.lock);
  p.stopping = false;
}

// With p.dispatch held.
void start_workers(Pool& p) {
  if (p.threads == 0) p.threads = default_thread_count();
  if (static_cast<int>(p.workers.size()) == p.threads - 1) return;
  unsigned long generation;
  {
    std::lock_guard<std::mutex> held(p.lock);
    generation = p.generation;
  }
  while (static_cast<int>(p.workers.size()) < p.threads - 1) {
    p.workers.emplace_back(run_worker, std::ref(p), generation);
  }
}

}  // namespace

int worker_thread_count() {
  Pool& p = pool();
  std::lock_guard<std::mutex> held(p.dispatch);
  if (p.threads == 0) p.threads = default_thread_count();
  return p.threads;
}

void set_worker_thread_count(int threads) {
  Pool& p = pool();
  std::lock_guard<std::mutex> held(p.dispatch);
  stop_workers(p);
  p.threads = threads >= 1 ? std::min(threads, MOST_THREADS) : default_thread_count();
}

void run_in_parallel(long count, void (*body)(void* context, long begin, long end), void* context) {
  if (count <= 0) return;
  Pool& p = pool();
  std::lock_guard<std::mutex> serial(p.dispatch);
  start_workers(p);
  if (p.workers.empty()) {
    body(context, 0, count);
    return;
  }
  Batch batch{count, body, context, p.threads, fegetexcept(), fegetround()};
  {
    std::lock_guard<std::mutex> held(p.lock);
    p.open = &batch;
    ++p.generation;
  }
  p.wake.notify_all();
  work_on(batch);
  // Workers that wake from now on find nothing to join; wait for those inside.
  std::unique_lock<std::mutex> held(p.lock);
  p.open = nullptr;
  p.finished.wait(held, [&] { return p.inside == 0; });
}

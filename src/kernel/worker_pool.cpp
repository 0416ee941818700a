#include "kernel/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "arith/faults.h"
#include "arith/traps.h"
#include "kernel/thread_count.h"
#include "kernel/thread_owned_lock.h"

#if defined(__EMSCRIPTEN__) && defined(__EMSCRIPTEN_PTHREADS__)
#include <emscripten/threading.h>

#include <cmath>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Largest chunk one thread takes at a time: small enough that a run of slow
// points (a patch of the set's interior) spreads over several threads.
constexpr long LARGEST_CHUNK = 64;
// Smallest chunk once several threads share a batch: neighbouring items write
// neighbouring bytes of the Frame, and threads that write into the same cache
// line take it from each other at every write.
constexpr long SMALLEST_SHARED_CHUNK = 16;
// The calling thread starts alone and calls the workers in only once the
// batch has run long enough to tell that the rest will take longer than this:
// calling them costs the caller a system call and tens of microseconds of
// shared cache lines, more than a pan's strip at a low limit takes to draw.
constexpr auto WORTH_THE_WORKERS = std::chrono::microseconds(150);
// How long the caller works alone before it judges the batch.
constexpr auto FIRST_LOOK = std::chrono::microseconds(10);
// A worker that runs out of work watches for more this long before it goes
// back to sleep: the passes of a long render follow each other at once, and
// waking a sleeping thread on a virtual machine takes from 50 microseconds to
// several milliseconds. Work short enough for the calling thread alone never
// calls the workers in, so they never watch while it runs.
constexpr auto STAY_AWAKE = std::chrono::microseconds(300);
// With a pause between pieces (set_batch_pause), what one piece should take:
// long enough that the pauses cost nothing, short enough that the thread is
// given away soon after it is due.
constexpr auto PIECE = std::chrono::milliseconds(1);

// A batch is claimed chunk by chunk through one 64-bit word: its generation
// in the high bits, the next unclaimed index in the low ones. A worker that
// wakes late, after its batch is over, fails to claim anything from it (the
// generation no longer matches) and so never touches the next one. The
// calling thread waits only for chunks that were actually claimed.
constexpr int INDEX_BITS = 40;
constexpr std::uint64_t INDEX_MASK = (std::uint64_t{1} << INDEX_BITS) - 1;

std::uint64_t generation_of(std::uint64_t word) { return word >> INDEX_BITS; }
long index_of(std::uint64_t word) { return static_cast<long>(word & INDEX_MASK); }

// Tells the core that this thread is spinning on a shared word: the pause of
// x86, the yield hint of aarch64; nothing where there is none.
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// An idle worker's sleep on the wake count, and the calls that end it. On
// Linux the library's atomic wait is a futex. In the browser's build it is a
// poll that wakes every few milliseconds, which kept each idle worker at
// about a hundredth of a core; there the worker sleeps in the memory's own
// wait instead, until a wake comes.
#if defined(__EMSCRIPTEN__) && defined(__EMSCRIPTEN_PTHREADS__)
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
void sleep_while(std::atomic<std::uint32_t>& word, std::uint32_t value) {
  while (word.load(std::memory_order_seq_cst) == value) emscripten_futex_wait(&word, value, INFINITY);
}
void wake_one(std::atomic<std::uint32_t>& word) { emscripten_futex_wake(&word, 1); }
void wake_all(std::atomic<std::uint32_t>& word) { emscripten_futex_wake(&word, INT32_MAX); }
#else
void sleep_while(std::atomic<std::uint32_t>& word, std::uint32_t value) { word.wait(value, std::memory_order_seq_cst); }
void wake_one(std::atomic<std::uint32_t>& word) { word.notify_one(); }
void wake_all(std::atomic<std::uint32_t>& word) { word.notify_all(); }
#endif

struct Pool {
  ThreadOwnedLock dispatch;  // one batch at a time; guards workers and threads
  std::vector<std::thread> workers;
  int threads = 0;  // 0: not decided yet

  // The current batch. These fields are written only while no chunk of the
  // batch before is claimed and unfinished, and read only by a thread that
  // holds a claim on the current one.
  void (*body)(void*, long, long) = nullptr;
  void* context = nullptr;
  int traps = 0;  // the calling thread's enabled arithmetic traps

  alignas(64) std::atomic<std::uint64_t> shape{0};  // generation and item count
  alignas(64) std::atomic<std::uint64_t> next{0};   // generation and next index
  alignas(64) std::atomic<long> unfinished{0};      // items of the batch not yet done

  alignas(64) std::atomic<std::uint32_t> wakes{0};  // bumped to call the workers in
  std::atomic<int> sleeping{0};                     // workers asleep on wakes
  // Waking every sleeping worker is one system call that takes its caller
  // 100 microseconds and more on a virtual machine, so the calling thread
  // wakes one worker and leaves waking the rest to it.
  std::atomic<bool> wake_the_rest{false};
  std::atomic<bool> stopping{false};
  // A growing batch is still being added to: a worker that finds no item
  // to claim waits for more instead of leaving.
  std::atomic<bool> growing{false};
  std::mutex environment;                  // installing the fault handler is not meant to race
  std::atomic<void (*)()> pause{nullptr};  // set_batch_pause's
};

// Never destroyed: idle workers wait on it until the process ends, whatever
// order the program's statics are torn down in.
Pool& pool() {
  static Pool* the_pool = new Pool;
  return *the_pool;
}

// Gives this thread the program's arithmetic with the traps of the thread
// that asked for the work, so that a fault traps in a worker exactly where it
// would have trapped in the program thread, and every bit of a picture is
// the same whichever thread computed it. The whole environment is set: a new
// thread starts with that of whichever thread made it.
void adopt_arithmetic_environment(Pool& p, int traps) {
  std::lock_guard<std::mutex> held(p.environment);
  if (traps != 0) {
    enable_arithmetic_traps();
  } else {
    disable_arithmetic_traps();
  }
  set_program_arithmetic(traps);
}

// Claims the next chunk of the current batch: `size` items when that is not
// 0, otherwise a share of what is left that shrinks towards the end, so that
// the last chunks finish close together.
bool claim_chunk(Pool& p, long size, long& begin, long& end) {
  std::uint64_t word = p.next.load(std::memory_order_acquire);
  for (;;) {
    const std::uint64_t shape = p.shape.load(std::memory_order_acquire);
    if (generation_of(shape) != generation_of(word)) return false;  // between batches
    const long count = index_of(shape);
    const long first = index_of(word);
    if (first >= count) return false;
    const long left = count - first;
    const long take =
        std::min(left, size != 0 ? size : std::clamp(left / (8L * p.threads), SMALLEST_SHARED_CHUNK, LARGEST_CHUNK));
    if (p.next.compare_exchange_weak(word, word + static_cast<std::uint64_t>(take), std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
      begin = first;
      end = first + take;
      return true;
    }
  }
}

void run_chunk(Pool& p, long begin, long end) {
  p.body(p.context, begin, end);
  p.unfinished.fetch_sub(end - begin, std::memory_order_release);
}

// seen: the wake count when the worker was made, so that a wake (or a stop)
// that comes before the thread first runs is not missed.
void run_worker(Pool& p, std::uint32_t seen) {
  bool adopted = false;  // the environment it was made with is nobody's
  int traps = 0;
  for (;;) {
    const auto idle_since = Clock::now();
    while (p.wakes.load(std::memory_order_acquire) == seen && Clock::now() - idle_since < STAY_AWAKE) {
      for (int i = 0; i < 64; ++i) spin_pause();
    }
    if (p.wakes.load(std::memory_order_seq_cst) == seen) {
      p.sleeping.fetch_add(1, std::memory_order_seq_cst);
      sleep_while(p.wakes, seen);
      p.sleeping.fetch_sub(1, std::memory_order_seq_cst);
    }
    seen = p.wakes.load(std::memory_order_acquire);
    if (p.stopping.load(std::memory_order_acquire)) return;
    if (p.wake_the_rest.exchange(false, std::memory_order_acq_rel) && p.sleeping.load(std::memory_order_seq_cst) > 0) {
      wake_all(p.wakes);
    }
    long begin = 0, end = 0;
    for (;;) {
      // Read before the claim: once growing is over, the last items were
      // published before it ended, so a claim that fails then is final.
      const bool more_to_come = p.growing.load(std::memory_order_acquire);
      if (claim_chunk(p, 0, begin, end)) {
        if (!adopted || p.traps != traps) {
          adopted = true;
          traps = p.traps;
          adopt_arithmetic_environment(p, traps);
        }
        run_chunk(p, begin, end);
      } else if (more_to_come) {
        for (int i = 0; i < 32; ++i) spin_pause();
      } else {
        break;
      }
    }
  }
}

// With p.dispatch held.
void stop_workers(Pool& p) {
  if (p.workers.empty()) return;
  p.stopping.store(true, std::memory_order_release);
  p.wakes.fetch_add(1, std::memory_order_acq_rel);
  wake_all(p.wakes);
  for (auto& worker : p.workers) worker.join();
  p.workers.clear();
  p.stopping.store(false, std::memory_order_release);
}

// With p.dispatch held.
void start_workers(Pool& p) {
  if (p.threads == 0) p.threads = default_thread_count();
  while (static_cast<int>(p.workers.size()) < p.threads - 1) {
    p.workers.emplace_back(run_worker, std::ref(p), p.wakes.load(std::memory_order_acquire));
  }
}

}  // namespace

int render_threads() {
  Pool& p = pool();
  std::lock_guard<ThreadOwnedLock> held(p.dispatch);
  if (p.threads == 0) p.threads = default_thread_count();
  return p.threads;
}

void set_render_threads(int threads) {
  Pool& p = pool();
  std::lock_guard<ThreadOwnedLock> held(p.dispatch);
  stop_workers(p);
  p.threads = threads >= 1 ? std::min(threads, MOST_THREADS) : default_thread_count();
#if ZOOMREEL_ONE_THREAD
  p.threads = 1;
#endif
}

void set_batch_pause(void (*pause)()) { pool().pause.store(pause, std::memory_order_release); }

namespace {

// With p.dispatch held and no chunk of the batch before unfinished, so that
// nobody reads these fields now.
void open_batch(Pool& p, void (*body)(void*, long, long), void* context, long count) {
  p.body = body;
  p.context = context;
  p.traps = unmasked_traps();
  p.unfinished.store(count, std::memory_order_relaxed);
  const std::uint64_t generation = generation_of(p.next.load(std::memory_order_relaxed)) + 1;
  p.shape.store((generation << INDEX_BITS) | static_cast<std::uint64_t>(count), std::memory_order_release);
  p.next.store(generation << INDEX_BITS, std::memory_order_release);
}

void call_in_workers(Pool& p) {
  p.wake_the_rest.store(true, std::memory_order_release);
  p.wakes.fetch_add(1, std::memory_order_seq_cst);
  if (p.sleeping.load(std::memory_order_seq_cst) > 0) wake_one(p.wakes);
}

// The calling thread alone through the rest of the current batch, in pieces
// of about PIECE each, with the pause after each.
void finish_alone_in_pieces(Pool& p, void (*pause)()) {
  long size = 1;
  long begin = 0, end = 0;
  while (claim_chunk(p, size, begin, end)) {
    const auto start = Clock::now();
    run_chunk(p, begin, end);
    const auto spent = Clock::now() - start;
    if (spent < PIECE / 2) {
      size = std::min(size * 2, 64 * LARGEST_CHUNK);
    } else if (spent > PIECE && size > 1) {
      size /= 2;
    }
    pause();
  }
}

// The calling thread's share of the current batch, then the wait for the
// chunks other threads claimed.
void finish_batch(Pool& p) {
  void (*const pause)() = p.pause.load(std::memory_order_acquire);
  if (pause != nullptr && p.workers.empty()) {
    finish_alone_in_pieces(p, pause);
    return;
  }
  long begin = 0, end = 0;
  while (claim_chunk(p, 0, begin, end)) run_chunk(p, begin, end);
  while (p.unfinished.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

}  // namespace

void run_in_parallel(long count, void (*body)(void* context, long begin, long end), void* context, bool at_once) {
  if (count <= 0) return;
  // The calling thread computes its share with the program's arithmetic too.
  const ProgramArithmeticHeld arithmetic;
  Pool& p = pool();
  std::lock_guard<ThreadOwnedLock> serial(p.dispatch);
  start_workers(p);
  if (count == 1 || (p.workers.empty() && p.pause.load(std::memory_order_acquire) == nullptr)) {
    body(context, 0, count);
    return;
  }
  open_batch(p, body, context, count);
  if (p.workers.empty()) {
    finish_batch(p);  // alone, in pieces
    return;
  }

  // Alone at first, in chunks of 1, 2, 4, ... items, until the batch proves
  // long enough to be worth the workers; then in shrinking shares.
  if (at_once) {
    call_in_workers(p);
  } else {
    const auto start = Clock::now();
    long alone = 1;  // items per chunk before the workers are called in
    long begin = 0, end = 0;
    while (claim_chunk(p, alone, begin, end)) {
      run_chunk(p, begin, end);
      alone = std::min(alone * 2, LARGEST_CHUNK);
      const auto spent = Clock::now() - start;
      if (spent < FIRST_LOOK) continue;
      // What is left, at the pace so far.
      if (spent * (count - end) > WORTH_THE_WORKERS * end) {
        call_in_workers(p);
        break;
      }
    }
  }
  finish_batch(p);
}

void run_growing_batch(void (*body)(void* context, long begin, long end), void* context,
                       void (*fill)(void* fill_context), void* fill_context) {
  const ProgramArithmeticHeld arithmetic;
  Pool& p = pool();
  std::lock_guard<ThreadOwnedLock> serial(p.dispatch);
  start_workers(p);
  open_batch(p, body, context, 0);
  if (!p.workers.empty()) {
    p.growing.store(true, std::memory_order_release);
    call_in_workers(p);
  }
  fill(fill_context);
  p.growing.store(false, std::memory_order_release);
  finish_batch(p);
}

void grow_batch(long count) {
  Pool& p = pool();
  const std::uint64_t shape = p.shape.load(std::memory_order_relaxed);
  const long added = count - index_of(shape);
  if (added <= 0) return;
  p.unfinished.fetch_add(added, std::memory_order_relaxed);
  p.shape.store((shape & ~INDEX_MASK) | static_cast<std::uint64_t>(count), std::memory_order_release);
}

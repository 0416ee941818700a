// The render workers: a pool of threads that lives for the whole run, so that
// no render pays for starting threads. The calling thread works alongside
// them; a pool of one thread is the calling thread alone.
#pragma once

#include <type_traits>

// The number of threads the pool works with, the calling thread included:
// the environment variable ZOOMREEL_THREADS when it holds a whole number from
// 1 to 256 (more is 256), otherwise the machine's core count; a setting that
// is not used as given is said in one line on standard error. With 1 all work
// runs in the calling thread alone.
int render_threads();

// Sets that number for the work that follows (tests and benchmarks compare
// thread counts with it); 0 or less goes back to the default. Waits for the
// workers of the old number to end.
void set_render_threads(int threads);

// For a program that shares its only thread with its surroundings (a web
// page that must go on with its events and its animation frames while a
// picture renders): the pool calls `pause` between pieces of every batch,
// each piece about a millisecond of work, and pause gives the thread away
// for a moment when it has held it long enough. It takes effect where the
// calling thread works alone (one thread); nullptr (the default): no pauses.
void set_batch_pause(void (*pause)());

// Calls body(begin, end) over consecutive chunks of [0, count) and returns
// when all of them are done. Unless at_once, the calling thread starts alone
// and calls the workers in only once the work has lasted long enough to be
// worth it, so short work costs no more than calling body directly. Chunks
// shrink towards the end of the range so that the last ones finish close
// together. Every thread, the calling one included, computes with the
// program's arithmetic (a 64-bit significand, rounding to nearest: see
// set_program_arithmetic in arith/traps.h) and the calling thread's traps,
// whatever else the caller has set; the caller's own settings are back when
// the call returns. The same holds for run_growing_batch.
void run_in_parallel(long count, void (*body)(void* context, long begin, long end), void* context, bool at_once);

template <typename Body>
void run_in_parallel(long count, Body&& body, bool at_once) {
  using Callable = std::remove_reference_t<Body>;
  run_in_parallel(
      count, [](void* context, long begin, long end) { (*static_cast<Callable*>(context))(begin, end); },
      const_cast<void*>(static_cast<const void*>(&body)), at_once);
}

// A batch whose items are added while the threads already work on it:
// run_growing_batch calls fill, which publishes items 0 to count - 1 with
// grow_batch as it makes them (count only grows, and items must be complete
// before they are published); then the calling thread works through what is
// left, and the call returns when every item is done. The workers are called
// in at once. Only fill may call grow_batch, and nothing else may run in
// parallel meanwhile.
void run_growing_batch(void (*body)(void* context, long begin, long end), void* context,
                       void (*fill)(void* fill_context), void* fill_context);
void grow_batch(long count);

template <typename Body, typename Fill>
void run_growing_batch(Body& body, Fill&& fill) {
  using Filler = std::remove_reference_t<Fill>;
  run_growing_batch([](void* context, long begin, long end) { (*static_cast<Body*>(context))(begin, end); },
                    static_cast<void*>(&body), [](void* fill_context) { (*static_cast<Filler*>(fill_context))(); },
                    const_cast<void*>(static_cast<const void*>(&fill)));
}

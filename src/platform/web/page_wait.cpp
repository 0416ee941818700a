// The machine's waits where the program shares the page's only thread (a
// page that is not cross-origin isolated has no worker threads that share
// memory). Where the program would block, it gives the thread back to the
// browser: its stack is unwound (Asyncify) and rewound once a timer is due or
// the page has changed something it waits for (a key, the mouse, an animation
// frame shown). Meanwhile the page runs its events and its animation frames,
// which call the exported web_* functions as they do with threads. A long
// render gives the thread away too, between pieces of its batches.
#include <emscripten/emscripten.h>

#include <chrono>
#include <mutex>
#include <optional>

#include "arith/traps.h"
#include "platform/machine/machine_wait.h"
#include "platform/web/page_wait.h"

namespace {

using Clock = std::chrono::steady_clock;

// A render holds the thread at most this long before the page has it again:
// about one animation frame.
constexpr auto LONGEST_TURN = std::chrono::milliseconds(16);
// The browser draws its animation frames (and hands out the input that came
// meanwhile) only where the page's thread is free. So once this long has
// passed since the last frame, the next one is close, and the render gives
// the thread away after each piece of its work until that frame has run.
constexpr auto FRAME_WORK = std::chrono::milliseconds(11);

Clock::time_point page_had_thread = Clock::now();
Clock::time_point last_frame = Clock::now();

}  // namespace

// Resolves after `ms` milliseconds (never, when ms is negative) or at the
// first page_wake(), whichever comes first. The wake may come from compiled
// code (web_key_down, web_scan); the program is rewound only once that call has
// returned to the browser, as the promise's reactions wait for it.
// A turn given away for no time at all comes back as a task of the lowest
// priority, after the browser's input and animation frames, which, unlike a
// timer of 0 ms set over and over, is not held back to 4 ms each time (a
// timer where the browser has no such tasks).
// (The bodies are JavaScript, which clang-format would take for C++.)
// clang-format off
EM_ASYNC_JS(void, page_sleep, (double ms), {
  await new Promise((resolve) => {
    let timer = null;
    const done = () => {
      if (timer !== null) clearTimeout(timer);
      Module.zoomreelWake = null;
      resolve();
    };
    if (ms === 0 && typeof scheduler !== 'undefined' && scheduler.postTask) {
      scheduler.postTask(done, { priority: 'background' });
    } else if (ms >= 0) {
      timer = setTimeout(done, ms);
    }
    Module.zoomreelWake = done;
  });
});

EM_JS(void, page_wake, (), {
  if (Module.zoomreelWake) Module.zoomreelWake();
});
// clang-format on

namespace {

// Sleeps in page_sleep with the page's own arithmetic: while the page runs
// its events on this thread, the program's unmasked faults are not theirs.
void give_thread_away(double ms) {
  const int traps = unmasked_traps();
  mask_all_traps();
  page_sleep(ms);
  set_unmasked_traps(traps);
  page_had_thread = Clock::now();
}

}  // namespace

namespace machine::wakeup {

void notify() { page_wake(); }

void sleep(std::unique_lock<std::mutex>& guard, std::optional<Clock::time_point> deadline) {
  double ms = -1;
  if (deadline) {
    const auto left = std::chrono::duration<double, std::milli>(*deadline - Clock::now()).count();
    ms = left > 0 ? left : 0;
  }
  guard.unlock();
  give_thread_away(ms);
  guard.lock();
}

}  // namespace machine::wakeup

void page_pause() {
  const Clock::time_point now = Clock::now();
  if (now - last_frame >= FRAME_WORK || now - page_had_thread >= LONGEST_TURN) give_thread_away(0);
}

void page_frame_shown() { last_frame = Clock::now(); }

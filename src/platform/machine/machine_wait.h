// How one side of the machine (machine.cpp, platform_calls.cpp) waits for the other, and how it
// is woken: everything in them that sleeps goes through here. Where
// the program has a thread of its own (the desktop window, a page with worker
// threads) it sleeps on a condition variable (machine_wait.cpp); where it
// shares the page's only thread, it hands that thread back to the browser
// until it is woken or its time is up (platform/web/page_wait.cpp), so that
// the page goes on with its events and animation frames meanwhile.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

namespace machine::wakeup {

using Clock = std::chrono::steady_clock;

// Something a sleeper may wait for has changed. Called with the lock held.
void notify();

// Sleeps, with `guard` released meanwhile, until notify() or the deadline
// (none: until notify()). It may return early; callers look again.
void sleep(std::unique_lock<std::mutex>& guard, std::optional<Clock::time_point> deadline);

// Sleeps until ready() holds.
template <typename Ready>
void wait(std::unique_lock<std::mutex>& guard, Ready ready) {
  while (!ready()) sleep(guard, std::nullopt);
}

// Sleeps until ready() holds or the time-out has passed; ready()'s last answer.
template <typename Ready>
bool wait_for(std::unique_lock<std::mutex>& guard, Clock::duration timeout, Ready ready) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!ready()) {
    if (Clock::now() >= deadline) return ready();
    sleep(guard, deadline);
  }
  return true;
}

}  // namespace machine::wakeup

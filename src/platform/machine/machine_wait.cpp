// The machine's waits where each side has a thread of its own: one condition
// variable for every change, under the machine's one lock.
#include "platform/machine/machine_wait.h"

#include <condition_variable>

namespace machine::wakeup {
namespace {

// Never destroyed: a thread may still sleep on it while the process ends.
std::condition_variable& changed() {
  static auto* c = new std::condition_variable;
  return *c;
}

}  // namespace

void notify() { changed().notify_all(); }

void sleep(std::unique_lock<std::mutex>& guard, std::optional<Clock::time_point> deadline) {
  if (deadline) {
    changed().wait_until(guard, *deadline);
  } else {
    changed().wait(guard);
  }
}

}  // namespace machine::wakeup

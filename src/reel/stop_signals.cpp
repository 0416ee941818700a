#include "reel/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/write_all.h"
#include "formats/printable.h"
#include "reel/run_report.h"

namespace {

// Each slot holds a block of its own: the temporary's name, a zero, the
// line said when it is removed, a zero. Blocks are made and freed outside
// the handler; the handler only reads them. A block taken out of its slot
// while a handler may be reading it (stopping set) is never freed: the
// process ends a moment later.
constexpr int SLOTS = 16;
std::atomic<char*> slots[SLOTS];
std::atomic<bool> stopping{false};
bool stderr_is_terminal = false;

static_assert(std::atomic<char*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// A whole text to standard error, in a handler (write_all calls only write(2)).
void say(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  write_all(STDERR_FILENO, text, length);
}

// Only async-signal-safe calls from here on: unlink, write, signal, raise.
void on_stop(int signal_number) {
  const int saved_errno = errno;
  stopping.store(true);
  if (stderr_is_terminal) say("\n");  // past a progress bar's line
  say(signal_number == SIGINT ? "zoomreel-render: interrupted" : "zoomreel-render: terminated");
  bool removed = false;
  for (auto& slot : slots) {
    const char* block = slot.load();
    if (block == nullptr || unlink(block) != 0) continue;
    const char* line = block;
    while (*line != '\0') ++line;
    say(removed ? ", " : "; removed the unfinished ");
    say(line + 1);
    removed = true;
  }
  say("\n");
  signal(signal_number, SIG_DFL);
  errno = saved_errno;
  raise(signal_number);
}

}  // namespace

void remove_temporaries_on_stop() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  stderr_is_terminal = isatty(STDERR_FILENO) != 0;
  struct sigaction action {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  // One stop at a time: the other signal waits while the handler runs.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  for (const int signal_number : {SIGINT, SIGTERM}) {
    struct sigaction before {};
    // A signal ignored by whoever started us (nohup, a background job of a
    // shell without job control) stays ignored.
    if (sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
}

RemovedOnStop::RemovedOnStop(const std::string& path) {
  const std::string said = printable(path);
  char* block = static_cast<char*>(std::malloc(path.size() + said.size() + 2));
  if (block == nullptr) return;
  std::memcpy(block, path.c_str(), path.size() + 1);
  std::memcpy(block + path.size() + 1, said.c_str(), said.size() + 1);
  for (int i = 0; i < SLOTS; ++i) {
    char* empty = nullptr;
    if (slots[i].compare_exchange_strong(empty, block)) {
      slot_ = i;
      return;
    }
  }
  std::free(block);
}

RemovedOnStop::~RemovedOnStop() {
  if (slot_ < 0) return;
  char* block = slots[slot_].exchange(nullptr);
  if (!stopping.load()) std::free(block);
}

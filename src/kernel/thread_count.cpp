#include "kernel/thread_count.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// The setting as it can be shown on a terminal: bytes other than printable
// ASCII as \xNN.
std::string shown(const char* text) {
  std::string out;
  for (const char* c = text; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      out += *c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    }
  }
  return out;
}

}  // namespace

int default_thread_count() {
#if ZOOMREEL_ONE_THREAD
  // Built without threads: the calling thread is the only one there is.
  return 1;
#endif
  const unsigned cores = std::thread::hardware_concurrency();
  const int machine = cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, MOST_THREADS));
  const char* text = std::getenv("ZOOMREEL_THREADS");
  if (text == nullptr || *text == '\0') return machine;  // set empty: as good as not set
  char* end = nullptr;
  errno = 0;
  const long wanted = std::strtol(text, &end, 10);
  const bool whole = errno != EINVAL && end != text && *end == '\0' && text[0] != '+' && text[0] != ' ';
  if (whole && wanted >= 1 && wanted <= MOST_THREADS && errno == 0) return static_cast<int>(wanted);
  // A setting that is not used is said once for each time it is read, so
  // that nobody wonders why it has no effect.
  if (whole && wanted > MOST_THREADS) {
    std::fprintf(stderr, "%s: ZOOMREEL_THREADS=%s is more than %d threads; using %d\n", program_invocation_short_name,
                 shown(text).c_str(), MOST_THREADS, MOST_THREADS);
    return MOST_THREADS;
  }
  std::fprintf(stderr, "%s: ZOOMREEL_THREADS=%s is not a whole number from 1 to %d; using one thread per core (%d)\n",
               program_invocation_short_name, shown(text).c_str(), MOST_THREADS, machine);
  return machine;
}

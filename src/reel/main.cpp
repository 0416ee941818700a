#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "reel/reel.h"
#include "reel/stop_signals.h"

int main(int argc, char** argv) {
  remove_temporaries_on_stop();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  int status;
  try {
    status = run_reel(args);
  } catch (const std::bad_alloc&) {
    // Unwinding has removed the temporary of any picture being written;
    // the pictures finished so far stay.
    std::fprintf(stderr, "zoomreel-render: out of memory; the run stops (pictures finished so far are kept)\n");
    status = EXIT_REEL_FAILED;
  }
  // A file system may refuse the last bytes only when standard output closes.
  if (std::fclose(stdout) != 0 && status == 0) {
    std::fprintf(stderr, "zoomreel-render: cannot write to standard output: %s\n", std::strerror(errno));
    status = EXIT_REEL_FAILED;
  }
  return status;
}

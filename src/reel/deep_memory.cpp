/*
 * Compares the memory each listed deep picture needs with what the process may hold, and ends the
 * run at the first one that exceeds it. The ceiling is worked out once, then every picture is
 * measured against it alone, not added to the others. Pictures that do not take the deep path are
 * passed over. Only frames are built here; nothing is rendered.
 */
#include "reel/deep_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "deep/deep_picture.h"
#include "deep/deep_view.h"
#include "reel/deep_frames.h"
#include "reel/reel.h"
#include "reel/run_pictures.h"

namespace {

// What the process may hold: the machine's memory, or less where the
// process's address space is limited; and what that is called.
std::uint64_t memory_ceiling(std::string& name) {
  std::uint64_t ceiling = UINT64_MAX;
  name = "no limit";
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 for a value it cannot tell; the ceiling then stays at UINT64_MAX, which the
  // caller takes as nothing to check against.
  if (pages > 0 && page > 0) {
    ceiling = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
    name = "the machine's memory";
  }
  struct rlimit space {};
  if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY && space.rlim_cur < ceiling) {
    ceiling = space.rlim_cur;
    name = "the process's address-space limit";
  }
  return ceiling;
}

std::string megabytes(std::uint64_t bytes) {
  char text[40];
  // Decimal megabytes, rounded to whole ones: 8589934592 bytes read "8590 MB".
  std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

}  // namespace

Ending refuse_deep_beyond_memory(const ReelOptions& options, const Sequence& sequence,
                                 const std::vector<long>& numbers) {
  const int samples = options.samples();
  // The path depends on the spacing of samples, not pixels: 640 pixels at 3 samples are judged as
  // 1920.
  const int width = options.width * samples, height = options.height * samples;
  std::string name;
  const std::uint64_t ceiling = memory_ceiling(name);
  if (ceiling == UINT64_MAX) return std::nullopt;
  for (const long number : numbers) {
    DeepFrame frame;
    if (!deep_picture_frame(options, sequence, number, frame)) {
      const ReelView view = sequence_view(sequence, number);
      if (options.viewport != 0 || !takes_deep_path(view, width, height)) continue;
      deep_frame_from_reel_view(view, frame);
    }
    const std::uint64_t needs = deep_frame_bytes(frame);
    if (needs <= ceiling) continue;
    // 0 here means that no limit fits, and the message says so.
    const std::uint32_t fits = deep_limit_within(frame, ceiling);
    report(std::string(sequence.stills ? "still " : "frame ") + std::to_string(number) + " needs about " +
           megabytes(needs) + " for its deep reference orbit and table at a limit of " + std::to_string(frame.limit) +
           ", more than " + name + " (" + megabytes(ceiling) + "); " +
           (fits > 0 ? "a limit of at most " + std::to_string(fits) + " would fit" : "no limit would fit"));
    return EXIT_REEL_FAILED;
  }
  return std::nullopt;
}

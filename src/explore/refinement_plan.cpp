#include "explore/refinement_plan.h"

#include "kernel/worker_pool.h"

namespace parallel_engine {
namespace {

// Adds a job for a pixel inside the Frame; returns its index, or -1.
long add_job(Workspace& w, long offset, Extended x, Extended y) {
  if (!frame_holds(offset)) return -1;
  w.jobs.push_back(RefineJob{{x, y}, offset, -1});
  return static_cast<long>(w.jobs.size()) - 1;
}

}  // namespace

// Walks the refinement pass in its own order, making its decisions and
// forming its running coordinates exactly as it does, and lists the pixels it
// computes.
//
// The walk does the pass's arithmetic only where the pass computes a pixel.
// Elsewhere the running coordinates are still "on the track" of the coarse
// pass: the refinement forms X and Y by the very additions the coarse pass
// used, so as long as no subtract-and-re-add has moved them, X at the start
// of block j is the coarse pass's X of column j and Y at the start of block
// row i its Y of row i. Once a re-add gives back a different value, the walk
// follows the changed coordinate step by step, until it comes back to the
// track (equal values go on equally).
//
// With publish, each block row's jobs are published to the running batch as
// soon as the row is walked: a row's jobs are complete then, the one that
// waits for its first bottom-left pixel included.
void plan_refinement(const Rectangle& r, double x_step, double y_step, bool publish, Workspace& w) {
  const Frame& frame = *r.frame;
  const bool row_wraps = r.across == WIDEST_PARALLEL_ROW;
  bool y_on_track = true;
  Extended y = 0;  // the running Y while it is off the track
  for (int i = 0; i < r.down; ++i) {
    const Extended track_y = w.rows[static_cast<std::size_t>(i)];
    if (y_on_track) y = track_y;
    bool x_on_track = true;
    Extended x = 0;               // the running X at the block's start while it is off the track
    long first_bottom_left = -1;  // the job of this row's first bottom-left pixel
    for (int j = 0; j < r.across; ++j) {
      const long p = sample_offset(r, i, j);
      const std::uint8_t sample = frame_read(frame, p);
      // In a row 160 blocks wide, p + 2 of the last block is the first
      // block's bottom-left pixel: once that is refined, the decision waits
      // for its colour.
      const bool waits = row_wraps && j == r.across - 1 && first_bottom_left >= 0;
      const bool right = !waits && frame_read(frame, p + 2) != sample;
      const bool below_right = frame_read(frame, p + 2 * FRAME_WIDTH + 2) != sample;
      const bool below = frame_read(frame, p + 2 * FRAME_WIDTH) != sample;
      if (x_on_track && !(waits || right || below_right || below)) continue;

      x = x_on_track ? w.columns[static_cast<std::size_t>(j)] : x;
      x = x + x_step;
      if (waits) {
        if (frame_holds(p + 1)) {
          w.waiting.push_back(WaitingJob{x, y, p + 1, sample});
          w.jobs[static_cast<std::size_t>(first_bottom_left)].then = static_cast<long>(w.waiting.size()) - 1;
        }
      } else if (right) {
        add_job(w, p + 1, x, y);
      }
      if (below_right) {
        y = y - y_step;
        add_job(w, p + FRAME_WIDTH + 1, x, y);
        y = y + y_step;
      }
      if (below) {
        x = x - x_step;
        y = y - y_step;
        const long job = add_job(w, p + FRAME_WIDTH, x, y);
        if (j == 0) first_bottom_left = job;
        y = y + y_step;
        x = x + x_step;
      }
      x = x + x_step;
      x_on_track = j + 1 < r.across && x == w.columns[static_cast<std::size_t>(j) + 1];
    }
    y_on_track = y == track_y;
    if (!y_on_track) {
      y = y - y_step;
      y = y - y_step;
      y_on_track = i + 1 < r.down && y == w.rows[static_cast<std::size_t>(i) + 1];
    }
    if (publish) grow_batch(static_cast<long>(w.jobs.size()));
  }
}

}  // namespace parallel_engine

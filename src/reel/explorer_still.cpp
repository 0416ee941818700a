#include "reel/explorer_still.h"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "arith/traps.h"
#include "kernel/block_passes.h"
#include "kernel/frame.h"
#include "kernel/point_batch.h"
#include "kernel/point_kernel.h"
#include "kernel/shared_work.h"
#include "pictures/picture.h"

bool viewport_width_allowed(long width) {
  return width >= MIN_VIEWPORT_WIDTH && width <= MAX_VIEWPORT_WIDTH && width % 2 == 0;
}

int viewport_height(int width) { return (width * FRAME_HEIGHT / FRAME_WIDTH) & ~1; }

namespace {

// A pixel of the refinement and the point the pass computes it at.
struct Job {
  long offset;
  BatchPoint point;
};

// The refinement's top-right pixel of a block row's last block where the
// row reaches the screen's right edge: the sample it compares with is the
// start of the next screen row, the bottom-left pixel of the row's first
// block, which the same row's refinement may write first.
struct Deferred {
  long offset;
  long compared;
  std::uint8_t sample;
  BatchPoint point;
};

constexpr std::size_t JOB_RUN = 256;  // points per call of the batch kernel

// Each job's colour into the screen, the jobs shared out over threads in runs.
void compute_jobs(Frame& screen, const PointInputs& in, const std::vector<Job>& jobs, int threads) {
  const long runs = static_cast<long>((jobs.size() + JOB_RUN - 1) / JOB_RUN);
  share_out(runs, threads, [&](long run) {
    const std::size_t first = static_cast<std::size_t>(run) * JOB_RUN;
    const std::size_t count = std::min(JOB_RUN, jobs.size() - first);
    BatchPoint points[JOB_RUN];
    PointOutcome outcomes[JOB_RUN];
    for (std::size_t k = 0; k < count; ++k) points[k] = jobs[first + k].point;
    point_outcomes(in, {points, count}, {outcomes, count});
    for (std::size_t k = 0; k < count; ++k) frame_write(screen, jobs[first + k].offset, outcomes[k].colour());
  });
}

}  // namespace

std::vector<std::uint8_t> render_explorer_still(const ReelView& view, int width, int threads) {
  const int height = viewport_height(width);
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  if (!viewport_width_allowed(width)) return picture;

  // The whole screen, cleared, with the viewport centred as the explorer
  // places it: the refinement of the blocks at the viewport's edges reads the
  // pixels beyond them (the cleared surroundings, or at full width the start
  // of the next row).
  const auto screen = std::make_unique<Frame>();
  const block_passes::Rectangle viewport{screen.get(), ((FRAME_WIDTH - width) / 2) & ~1,
                                         ((FRAME_HEIGHT - height) / 2) & ~1, width, height};

  // The points of the explorer's pixels: the point of the top-left pixel and
  // the steps, each rounded to a double as the explorer hands them over.
  const PixelMapping map = pixel_mapping(view, width, height);
  const PointInputs in{view.param_re, view.param_im, view.limit};
  const int across = block_passes::block_count(width), down = block_passes::block_count(height);
  const ProgramArithmeticHeld arithmetic;
  const int traps = unmasked_traps();

  // The coarse pass: X starts again from x_left on every block row and takes
  // two additions a block, Y two subtractions a block row, so every sample's
  // point is known before any colour is; the samples go through the batch
  // kernel, block row by block row over the threads.
  std::vector<Extended> columns(static_cast<std::size_t>(across)), rows(static_cast<std::size_t>(down));
  {
    Extended x = map.x_left;
    for (int j = 0; j < across; ++j) {
      columns[static_cast<std::size_t>(j)] = x;
      x = x + map.x_step;
      x = x + map.x_step;
    }
    Extended y = map.y_top;
    for (int i = 0; i < down; ++i) {
      rows[static_cast<std::size_t>(i)] = y;
      y = y - map.y_step;
      y = y - map.y_step;
    }
  }
  share_out(down, threads, [&](long i) {
    set_program_arithmetic(traps);
    std::vector<BatchPoint> points(static_cast<std::size_t>(across));
    std::vector<PointOutcome> outcomes(points.size());
    for (int j = 0; j < across; ++j) {
      set_point(points[static_cast<std::size_t>(j)], columns[static_cast<std::size_t>(j)],
                rows[static_cast<std::size_t>(i)]);
    }
    point_outcomes(in, points, outcomes);
    for (int j = 0; j < across; ++j) {
      block_passes::paint_block(*screen, block_passes::sample_offset(viewport, static_cast<int>(i), j),
                                outcomes[static_cast<std::size_t>(j)].colour());
    }
  });

  // The refinement: one walk in the pass's own order makes every decision
  // from the samples (which it never writes) and forms every point exactly as
  // the pass does, Y running on through the whole pass and each step taken
  // and given back; the pixels are then computed in batches. The one
  // decision that reads a pixel the pass writes waits until it is written.
  std::vector<Job> jobs;
  std::vector<Deferred> deferred;
  const auto job = [&](long offset, const Extended& x, const Extended& y) {
    if (!frame_holds(offset)) return;  // drawn nowhere
    jobs.push_back({offset, {}});
    set_point(jobs.back().point, x, y);
  };
  Frame& frame = *screen;
  block_passes::each_block(viewport, map.x_left, map.y_top, map.y_step, [&](long p, Extended& x, Extended& y) {
    const std::uint8_t sample = frame_read(frame, p);
    x = x + map.x_step;
    if ((p + 2) % FRAME_WIDTH == 0) {
      if (frame_holds(p + 1)) {
        deferred.push_back({p + 1, p + 2, sample, {}});
        set_point(deferred.back().point, x, y);
      }
    } else if (frame_read(frame, p + 2) != sample) {
      job(p + 1, x, y);
    }
    if (frame_read(frame, p + 2 * FRAME_WIDTH + 2) != sample) {
      y = y - map.y_step;
      job(p + FRAME_WIDTH + 1, x, y);
      y = y + map.y_step;
    }
    if (frame_read(frame, p + 2 * FRAME_WIDTH) != sample) {
      x = x - map.x_step;
      y = y - map.y_step;
      job(p + FRAME_WIDTH, x, y);
      y = y + map.y_step;
      x = x + map.x_step;
    }
    x = x + map.x_step;
  });
  compute_jobs(frame, in, jobs, threads);
  for (const Deferred& d : deferred) {
    if (frame_read(frame, d.compared) != d.sample) {
      frame_write(frame, d.offset, point_colour(in, d.point.x, d.point.y));
    }
  }

  for (int r = 0; r < height; ++r) {
    for (int k = 0; k < width; ++k) {
      const long offset = static_cast<long>(viewport.top + r) * FRAME_WIDTH + viewport.left + k;
      picture[static_cast<std::size_t>(r) * width + k] = frame_read(*screen, offset);
    }
  }
  return picture;
}

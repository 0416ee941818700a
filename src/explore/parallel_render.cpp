// The parallel engine: render_view draws, pixel for pixel, the picture of the
// two sequential passes (explore/sequential.h) with the plain point iteration,
// as render_view_reference does; it only gets there on every core, several
// points at once on each, and lets points that cycle stop early.
//
// What the sequential order fixes, and what that leaves free:
// - The coarse pass: X starts from x_left on every block row and takes two
//   additions per block; Y takes two subtractions per block row. So the point
//   of every sample is known before any colour is, and all samples can be
//   computed at once.
// - The buttons are read once, after the coarse pass.
// - The refinement pass: X again starts from x_left on every block row, but Y
//   runs on through the whole pass, and every bottom pixel computed subtracts
//   y_step and adds it back (every bottom-left one does the same with x_step
//   on X), which need not give back the same extended value. So the point of
//   a pixel depends on every earlier decision of the pass. The decisions
//   compare sample positions only, which the pass never writes, with one
//   exception: in a rectangle 160 blocks wide, the position right of a block
//   row's last sample is the bottom-left pixel of the same row's first block,
//   already refined when the comparison is made. (The comparison below right
//   of that last block reads the next row's first bottom-left pixel, which is
//   still unrefined then; positions past the end of the Frame read as 0.)
//   So one quick walk through the pass, in its own order, makes every decision
//   from the Frame and forms every point exactly as the pass would; the pixels
//   are then computed in parallel. The one decision that waits for a computed
//   pixel is made by the thread that computes it, which then computes the
//   top-right pixel it decides about; that pixel's point was fixed by the walk,
//   as a top-right pixel never moves X or Y.
// - Refinement writes never overlap each other, nor do coarse blocks, as long
//   as a block row is at most 160 blocks wide. Wider rectangles (no caller
//   makes them) are drawn by the sequential form.
//
// How the work is shared: most renders while exploring are small (a pan's
// strips) or quick (a low limit), and calling the other threads in costs more
// than such a render. So the calling thread starts the coarse pass alone, in
// order, counting iterations, and hands the rest to all threads only once the
// count shows the pass will take long; a coarse pass it finished alone is
// followed by the sequential refinement. When the threads share the work, they
// start on each block row's refinement pixels as soon as the walk has listed
// them. With one thread the calling thread does all of it, walk and batches
// alike. Every point goes through the point kernel (kernel/point_kernel.h),
// which ends exactly repeating orbits early and gives every point the plain
// iteration's colour: the samples and refinement pixels of each chunk of
// work in runs through the batch kernel (kernel/point_batch.h), the few
// points of a small render, and the pixels that wait for another's colour,
// one by one. The perturbation is read from view_state once, before any
// thread starts, and handed to the kernel with the limit.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "arith/traps.h"
#include "device/mouse.h"
#include "explore/refinement_plan.h"
#include "explore/render.h"
#include "explore/sequential.h"
#include "kernel/point_batch.h"
#include "kernel/worker_pool.h"

namespace {

using namespace parallel_engine;

// Below this bound on the iterations of one render (points times the most
// iterations one point may take) calling the workers in cannot pay off: a
// pan's narrow strip at a low limit, say.
constexpr long long DEFAULT_PARALLEL_WORK = 50000;
std::atomic<long long> parallel_work{DEFAULT_PARALLEL_WORK};

// The calling thread draws a pass alone as long as the pass, at the pace of
// its first iterations, needs fewer iterations than this (about 0.15 ms).
// Beyond it, the threads share the rest.
constexpr long long ALONE_ITERATIONS = 20000;
// How many iterations the calling thread runs before it judges the pace.
constexpr long long FIRST_LOOK_ITERATIONS = 2000;

using sequential::block_count;
using sequential::paint_block;

long long most_iterations(std::uint16_t limit) { return effective_limit(limit) - 1; }

// A point whose pixels all lie outside the Frame would be drawn nowhere, so it
// is not computed at all.
bool block_touches_frame(long p) { return p + FRAME_WIDTH + 1 >= 0 && p < FRAME_SIZE; }

// The kernel, for the sequential passes; `in` outlives them.
auto kernel_colour(const PointInputs& in) {
  return [&in](Extended x, Extended y, std::uint16_t) __attribute__((always_inline)) { return point_colour(in, x, y); };
}

// The points of a chunk of work go to the kernel in runs of at most this
// many, held on the stack of the thread that computes them.
constexpr std::size_t RUN = 64;

// The outcomes of a run of points: the batch kernel where the run fills its
// lanes, the one-point kernel for a point or two.
void compute_run(const PointInputs& in, const BatchPoint* points, std::size_t n, PointOutcome* outcomes) {
  if (n < SHORTEST_USEFUL_BATCH) {
    for (std::size_t k = 0; k < n; ++k) outcomes[k] = point_outcome(in, points[k].x, points[k].y);
    return;
  }
  point_outcomes(in, {points, n}, {outcomes, n});
}

// --- the parallel form -----------------------------------------------------------

Workspace& workspace() {
  static Workspace* the_workspace = new Workspace;
  return *the_workspace;
}

// The points of the samples, as the coarse pass forms them: X the same way
// along every block row, Y once down the rows.
void form_sample_points(const Rectangle& r, double x_left, double x_step, double y_top, double y_step, Workspace& w) {
  w.columns.resize(static_cast<std::size_t>(r.across));
  Extended x = x_left;
  for (int j = 0; j < r.across; ++j) {
    w.columns[static_cast<std::size_t>(j)] = x;
    x = x + x_step;
    x = x + x_step;
  }
  w.rows.resize(static_cast<std::size_t>(r.down));
  Extended y = y_top;
  for (int i = 0; i < r.down; ++i) {
    w.rows[static_cast<std::size_t>(i)] = y;
    y = y - y_step;
    y = y - y_step;
  }
}

// The calling thread, drawing a coarse pass alone, judges its pace after
// every group of this many blocks.
constexpr long ALONE_GROUP = 16;
// While its points have taken fewer iterations than this on average, it
// runs them one by one: points that escape at once (a pan's strip far
// outside the set) gain nothing from the batch kernel.
constexpr long long SHORT_POINTS = 8;

// Calls sample(p, X, Y) for each of blocks begin to end - 1 (counted along
// the block rows) that touches the Frame, p its sample's offset.
template <typename Sample>
[[gnu::always_inline]] inline void each_sample(const Rectangle& r, const Workspace& w, long begin, long end,
                                               Sample&& sample) {
  int i = static_cast<int>(begin / r.across);
  int j = static_cast<int>(begin % r.across);
  for (long block = begin; block < end; ++block) {
    const long p = sample_offset(r, i, j);
    if (block_touches_frame(p)) sample(p, w.columns[static_cast<std::size_t>(j)], w.rows[static_cast<std::size_t>(i)]);
    if (++j == r.across) {
      j = 0;
      ++i;
    }
  }
}

// Paints blocks begin to end - 1 in their samples' colours, the samples one
// by one through the one-point kernel. Returns the iterations they took.
long long paint_blocks_one_by_one(const Rectangle& r, const PointInputs& in, const Workspace& w, long begin, long end) {
  // Row by row, with the row's Y, the columns and the count held locally:
  // the Frame's byte stores could alias anything reached through w or a
  // reference, and would make every point load those again.
  const Extended* const columns = w.columns.data();
  Frame& frame = *r.frame;
  long long count = 0;
  long block = begin;
  while (block < end) {
    const int i = static_cast<int>(block / r.across);
    const int first = static_cast<int>(block % r.across);
    const int last = static_cast<int>(std::min<long>(r.across, first + (end - block)));
    const Extended y = w.rows[static_cast<std::size_t>(i)];
    for (int j = first; j < last; ++j) {
      const long p = sample_offset(r, i, j);
      if (!block_touches_frame(p)) continue;
      const PointOutcome point = point_outcome(in, columns[j], y);
      count += point.performed;
      paint_block(frame, p, point.colour());
    }
    block += last - first;
  }
  return count;
}

// The same, the samples in runs through the batch kernel.
long long paint_blocks_batched(const Rectangle& r, const PointInputs& in, const Workspace& w, long begin, long end) {
  BatchPoint points[RUN];
  long offsets[RUN];
  PointOutcome outcomes[RUN];
  std::size_t n = 0;
  long long performed = 0;
  const auto flush = [&] {
    if (n == 0) return;
    compute_run(in, points, n, outcomes);
    for (std::size_t k = 0; k < n; ++k) {
      performed += outcomes[k].performed;
      paint_block(*r.frame, offsets[k], outcomes[k].colour());
    }
    n = 0;
  };
  each_sample(
      r, w, begin, end, [&](long p, const Extended& x, const Extended& y) __attribute__((always_inline)) {
        set_point(points[n], x, y);
        offsets[n] = p;
        if (++n == RUN) flush();
      });
  flush();
  return performed;
}

// The calling thread's start of the coarse pass: the blocks in order, as
// the sequential pass goes (the points are the same), in groups of 1, 2, 4,
// ... blocks, so that a pass of long points is judged after its first few.
// It stops once the iterations so far show that the rest will take long.
// Returns the blocks drawn; performed is their iterations.
long paint_blocks_alone(const Rectangle& r, const PointInputs& in, const Workspace& w, long blocks,
                        long long& performed) {
  long done = 0;
  while (done < blocks) {
    const long end = std::min(blocks, done + std::clamp(done, 1L, ALONE_GROUP));
    const bool batched = done > 0 && performed >= SHORT_POINTS * done;
    performed += batched ? paint_blocks_batched(r, in, w, done, end) : paint_blocks_one_by_one(r, in, w, done, end);
    done = end;
    if (performed >= FIRST_LOOK_ITERATIONS && performed * (blocks - done) > ALONE_ITERATIONS * done) break;
  }
  return done;
}

// The coarse pass. The calling thread starts alone, in order, and counts the
// iterations; once they show that the pass will take long, the remaining
// blocks go to all threads at once. Returns the iterations of a pass the
// calling thread drew alone, or -1 when the threads shared it.
long long coarse_pass(const Rectangle& r, const PointInputs& in, bool all_threads_at_once, Workspace& w) {
  const long blocks = static_cast<long>(r.across) * r.down;
  long done = 0;
  long long performed = 0;
  if (!all_threads_at_once) {
    done = paint_blocks_alone(r, in, w, blocks, performed);
    if (done == blocks) return performed;
  }
  run_in_parallel(
      blocks - done, [&](long begin, long end) { paint_blocks_batched(r, in, w, done + begin, done + end); }, true);
  return -1;
}

// Empties the job lists and makes room for every job a pass can have, so
// that they never move while threads read them: a job only for a pixel inside
// the Frame, and no two jobs for the same pixel; a waiting job at most once
// per block row inside the Frame. Reserved once, kept for every render.
void prepare_jobs(Workspace& w) {
  w.jobs.clear();
  w.waiting.clear();
  w.jobs.reserve(static_cast<std::size_t>(FRAME_SIZE));
  w.waiting.reserve(static_cast<std::size_t>(FRAME_HEIGHT));
}

// The refinement pass: the walk, and the pixels it lists computed by all
// threads. When the work is known to be long, the threads start on each block
// row's pixels while the walk goes on with the next rows.
//
// With short_points (the coarse pass's samples took few iterations each) the
// pixels go one by one through the one-point kernel, otherwise in runs
// through the batch kernel.
void refine_pass(const Rectangle& r, double x_step, double y_step, const PointInputs& in, bool long_work,
                 bool all_threads_at_once, bool short_points, Workspace& w) {
  prepare_jobs(w);
  const RefineJob* const jobs = w.jobs.data();
  const WaitingJob* const waiting = w.waiting.data();
  // The pixel of job k, and the top-right pixel waiting for it.
  const auto write = [&, jobs, waiting ](long k, std::uint8_t colour) __attribute__((always_inline)) {
    const RefineJob& job = jobs[k];
    frame_write(*r.frame, job.offset, colour);
    if (job.then >= 0) {
      const WaitingJob& next = waiting[job.then];
      if (colour != next.sample) frame_write(*r.frame, next.offset, point_colour(in, next.x, next.y));
    }
  };
  auto compute = [&, jobs](long begin, long end) {
    if (short_points) {
      for (long k = begin; k < end; ++k) write(k, point_colour(in, jobs[k].point.x, jobs[k].point.y));
      return;
    }
    BatchPoint points[RUN];
    PointOutcome outcomes[RUN];
    for (long first = begin; first < end; first += static_cast<long>(RUN)) {
      const auto n = static_cast<std::size_t>(std::min(end - first, static_cast<long>(RUN)));
      for (std::size_t k = 0; k < n; ++k) {
        const BatchPoint& job = jobs[first + static_cast<long>(k)].point;
        set_point(points[k], job.x, job.y);
      }
      compute_run(in, points, n, outcomes);
      for (std::size_t k = 0; k < n; ++k) write(first + static_cast<long>(k), outcomes[k].colour());
    }
  };
  if (long_work || all_threads_at_once) {
    run_growing_batch(compute, [&] { plan_refinement(r, x_step, y_step, true, w); });
  } else {
    plan_refinement(r, x_step, y_step, false, w);
    run_in_parallel(static_cast<long>(w.jobs.size()), compute, false);
  }
}

}  // namespace

void render_view(double x_left, double x_step, double y_top, double y_step, std::uint16_t limit) {
  // The running coordinates and every point in the program's arithmetic,
  // whatever precision or rounding the calling thread was left with.
  const ProgramArithmeticHeld arithmetic;
  const Rectangle r{view_state.screen, static_cast<long>(view_state.view_top) * FRAME_WIDTH + view_state.view_left,
                    block_count(view_state.view_width), block_count(view_state.view_height)};
  const long long blocks = static_cast<long long>(r.across) * r.down;
  const long long points = (view_state.refine_only == 1 ? 3 : 4) * blocks;
  const long long least_work = parallel_work.load(std::memory_order_relaxed);
  const bool parallel =
      r.across > 0 && r.down > 0 && r.across <= WIDEST_PARALLEL_ROW && points * most_iterations(limit) >= least_work;
  const bool all_threads_at_once = least_work == 0;
  const PointInputs in = point_inputs(limit);
  if (!parallel) {
    sequential::render(x_left, x_step, y_top, y_step, limit, kernel_colour(in));
    return;
  }

  Workspace& w = workspace();
  std::lock_guard<ThreadOwnedLock> held(w.lock);
  form_sample_points(r, x_left, x_step, y_top, y_step, w);
  // A coarse pass light enough for the calling thread alone promises a light
  // refinement: it has at most three points for each sample.
  bool refine_alone = false;
  bool long_work = false;
  bool short_points = false;
  if (view_state.refine_only != 1) {
    const long long performed = coarse_pass(r, in, all_threads_at_once, w);
    refine_alone = performed >= 0 && 3 * performed < ALONE_ITERATIONS;
    long_work = performed < 0;
    short_points = performed >= 0 && performed < SHORT_POINTS * blocks;
  }
  if (mouse_buttons() != 0) return;
  if (view_state.refine_enabled == 0) return;
  if (refine_alone) {
    sequential::refine_pass(x_left, x_step, y_top, y_step, limit, kernel_colour(in));
    return;
  }
  refine_pass(r, x_step, y_step, in, long_work, all_threads_at_once, short_points, w);
}

void set_render_parallel_work(long long iterations) {
  parallel_work.store(iterations >= 0 ? iterations : DEFAULT_PARALLEL_WORK, std::memory_order_relaxed);
}

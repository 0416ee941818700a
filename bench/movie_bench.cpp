// The costs of a movie's parts beside the frames themselves: the still of
// the explorer's viewport through batches against its two passes point by
// point, the time-left estimate that once came before the first frame
// against the patches it now looks at beside the frames, smooth colours
// against whole counts, and adaptive supersampling against every sample at
// the cardioid's edge. Each pair alternates in one run.
#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

#include "arith/traps.h"
#include "kernel/block_passes.h"
#include "kernel/frame.h"
#include "kernel/point_kernel.h"
#include "pictures/picture.h"
#include "pictures/sequence.h"
#include "reel/adaptive.h"
#include "reel/colour_map.h"
#include "reel/explorer_still.h"
#include "reel/smooth.h"
#include "reel/supersample.h"
#include "reel/work_estimate.h"

namespace {

int cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// The seahorse valley at width 1e-6 and limit 8000: a still of the
// explorer's whole screen, much of it inside the set.
const ReelView VALLEY = {{-0.743643887037151, 0.131825904205330, -5e-7, -3.75e-7, 0.0, 0.0}, 8000};

// range(0): 0 the two passes point by point on one thread (as the still was
// drawn before), otherwise batches on that many threads (-1: every core).
void BM_ExplorerStill(benchmark::State& state) {
  const long threads = state.range(0) < 0 ? cores() : state.range(0);
  for (auto _ : state) {
    if (threads == 0) {
      const auto screen = std::make_unique<Frame>();
      const block_passes::Rectangle viewport{screen.get(), 0, 0, 320, 200};
      const PixelMapping map = pixel_mapping(VALLEY, 320, 200);
      const PointInputs in{0.0, 0.0, VALLEY.limit};
      const auto colour_of = [&in](Extended x, Extended y, std::uint16_t) { return point_colour(in, x, y); };
      const ProgramArithmeticHeld arithmetic;
      block_passes::coarse_pass(viewport, map.x_left, map.x_step, map.y_top, map.y_step, VALLEY.limit, colour_of);
      block_passes::refine_pass(viewport, map.x_left, map.x_step, map.y_top, map.y_step, VALLEY.limit, colour_of);
      benchmark::DoNotOptimize(screen->bytes);
    } else {
      benchmark::DoNotOptimize(render_explorer_still(VALLEY, 320, static_cast<int>(threads)));
    }
  }
}
BENCHMARK(BM_ExplorerStill)->Arg(0)->Arg(1)->Arg(-1)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

// The movie of scripts/peer_speed: the whole set zoomed by 6e10 into the
// valley, 600 frames of 1280 x 960 at limit 8000.
Sequence seahorse_movie() {
  std::vector<ReelView> keys = {
      fit_view({{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 8000}, 1280, 960),
      fit_view({{-0.743643887037151, 0.131825904205330, -5e-11, -3.75e-11, 0.0, 0.0}, 8000}, 1280, 960)};
  return timed_animation(std::move(keys), 600, true);
}

// Before the first frame, once: every frame's estimate at every sample on
// one thread (range(0) = 0); now the bar's thread looks at 65 frames'
// patches while the frames render (range(0) = 1), of which this is the
// whole cost.
void BM_TimeLeftEstimate(benchmark::State& state) {
  const Sequence movie = seahorse_movie();
  std::vector<long> numbers;
  for (long i = 1; i <= movie.last; ++i) numbers.push_back(i);
  const bool now = state.range(0) != 0;
  for (auto _ : state) {
    if (now) {
      double work = 0;
      for (const long i : estimate_order(static_cast<long>(numbers.size()), 65)) {
        work += estimate_picture_work(sequence_view(movie, numbers[static_cast<std::size_t>(i)]), {1280, 960, 2, true});
      }
      benchmark::DoNotOptimize(work);
    } else {
      benchmark::DoNotOptimize(estimate_iterations(movie, numbers, 2560, 1920, 1));
    }
  }
}
BENCHMARK(BM_TimeLeftEstimate)->Arg(0)->Arg(1)->ArgName("beside")->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame a fifth of the way into the movie, 640 x 480 with 2 x 2 samples
// on every core: whole counts (every sample, averaged) against smooth
// colours (range(0) = 1).
void BM_SmoothFrame(benchmark::State& state) {
  const ReelView view = sequence_view(seahorse_movie(), 120);
  const auto palette = palette_8bit();
  const bool smooth = state.range(0) != 0;
  for (auto _ : state) {
    if (smooth) {
      benchmark::DoNotOptimize(smooth_rows(view, 640, 480, 2, 0, 480, palette, cores()));
    } else {
      benchmark::DoNotOptimize(average_samples(render_picture(view, 1280, 960, cores()), 640, 480, 2, palette));
    }
  }
}
BENCHMARK(BM_SmoothFrame)->Arg(0)->Arg(1)->ArgName("smooth")->Unit(benchmark::kMillisecond)->UseRealTime();

// The cardioid-edge still of the supersampling table, 640 x 480: every
// sample (range(1) = 1) against adaptive, n x n samples (range(0)), on
// range(2) threads (-1: every core), 1 x 1 beside them.
void BM_CardioidEdge(benchmark::State& state) {
  const ReelView edge = fit_view({{-0.75, 0.1, -0.3, -0.225, 0.0, 0.0}, 2000}, 640, 480);
  const int n = static_cast<int>(state.range(0));
  const bool every = state.range(1) != 0;
  const int threads = state.range(2) < 0 ? cores() : static_cast<int>(state.range(2));
  const auto palette = palette_8bit();
  for (auto _ : state) {
    if (n == 1) {
      benchmark::DoNotOptimize(render_picture(edge, 640, 480, threads));
    } else if (every) {
      benchmark::DoNotOptimize(average_samples(render_picture(edge, 640 * n, 480 * n, threads), 640, 480, n, palette));
    } else {
      benchmark::DoNotOptimize(adaptive_picture(edge, 640, 480, n, palette, threads));
    }
  }
}
BENCHMARK(BM_CardioidEdge)
    ->ArgsProduct({{1, 2, 4}, {0, 1}, {1, 4, -1}})
    ->ArgNames({"n", "every", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

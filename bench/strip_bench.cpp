// Frames of a steady zoom from one exponential strip against the same frames
// drawn directly: four seconds of the peer comparison's movie (the zoom by
// 6e10 into the seahorse valley over 20 s, limit 8000), from its eighth
// second, 320 x 240 pixels of one sample, on every core. range(0) = 0 draws
// each frame directly, 1 makes them from a strip (planned and computed
// afresh each time); range(1) is the frames per second. Alternated in one
// run; the counter `frames` is the frames made per second of the run, whose
// inverse, the time per frame, falls for the strip as the frames per second
// of the movie rise (its rings are computed once whatever the number of
// frames) and for direct frames does not.
//   build/zoomreel_bench --benchmark_filter=StripSecond
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "pictures/picture.h"
#include "pictures/sequence.h"
#include "reel/colour_map.h"
#include "reel/zoom_strip.h"

namespace {

int cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

constexpr int WIDTH = 320, HEIGHT = 240;

void BM_StripSecond(benchmark::State& state) {
  const bool strip = state.range(0) != 0;
  const long frames = 4 * state.range(1);
  // Seconds 8 and 12 of the zoom: half widths 3 / 6e10^(t / 20).
  const double cx = -0.743643887037151, cy = 0.131825904205330;
  const double w8 = 3.0 / std::pow(6e10, 8.0 / 20.0), w12 = 3.0 / std::pow(6e10, 12.0 / 20.0);
  std::vector<ReelView> keys = {fit_view({{cx, cy, -w8, -w8 * 0.75, 0.0, 0.0}, 8000}, WIDTH, HEIGHT),
                                fit_view({{cx, cy, -w12, -w12 * 0.75, 0.0, 0.0}, 8000}, WIDTH, HEIGHT)};
  const Sequence second = spaced_animation(keys, frames + 1, true);
  std::vector<ReelView> views;
  for (long f = 1; f <= frames; ++f) views.push_back(sequence_view(second, f));
  const auto palette = palette_8bit();
  for (auto _ : state) {
    if (strip) {
      std::string why;
      const auto plan = plan_strip(second.keys[0], second.keys[1], views, WIDTH, HEIGHT, 1, why);
      if (!plan) {
        state.SkipWithError(("no strip: " + why).c_str());
        return;
      }
      ZoomStrip zoom(*plan, 0.0, 0.0, WIDTH, HEIGHT, 1);
      for (const ReelView& view : views) benchmark::DoNotOptimize(zoom.frame(view, palette, cores()));
    } else {
      for (const ReelView& view : views) benchmark::DoNotOptimize(render_picture(view, WIDTH, HEIGHT, cores()));
    }
  }
  // Frames made per second of the run: the time per frame is its inverse.
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StripSecond)
    ->ArgsProduct({{0, 1}, {15, 30, 60}})
    ->ArgNames({"strip", "fps"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// Frames of a steady zoom from one exponential strip against the same frames
// drawn directly: one second of the peer comparison's movie (the zoom by
// 6e10 into the seahorse valley over 20 s, limit 8000), from its tenth
// second, 320 x 240 pixels of one sample, on every core. range(0) is the
// frames in the second; range(1) = 0 draws each frame directly, 1 makes them
// from a strip (planned and computed afresh each time). Alternated in one
// run; the counter frame_ms is the time per frame, which for the strip falls
// as the frames per second rise (its rings are computed once whatever the
// number of frames) and for direct frames does not.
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
  const long frames = state.range(0);
  const bool strip = state.range(1) != 0;
  // Seconds 10 and 11 of the zoom: half widths 3 / 6e10^(t / 20).
  const double cx = -0.743643887037151, cy = 0.131825904205330;
  const double w10 = 3.0 / std::pow(6e10, 10.0 / 20.0), w11 = 3.0 / std::pow(6e10, 11.0 / 20.0);
  std::vector<ReelView> keys = {fit_view({{cx, cy, -w10, -w10 * 0.75, 0.0, 0.0}, 8000}, WIDTH, HEIGHT),
                                fit_view({{cx, cy, -w11, -w11 * 0.75, 0.0, 0.0}, 8000}, WIDTH, HEIGHT)};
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
  state.counters["frame_ms"] = benchmark::Counter(
      static_cast<double>(frames) * 1e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StripSecond)
    ->ArgsProduct({{15, 30, 60}, {0, 1}})
    ->ArgNames({"fps", "strip"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

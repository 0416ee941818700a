#include <benchmark/benchmark.h>

#include <thread>

#include "formats/png_image.h"
#include "pictures/picture.h"
#include "reel/adaptive.h"
#include "reel/colour_map.h"
#include "reel/supersample.h"

namespace {

constexpr int WIDTH = 1280, HEIGHT = 960;

// The frame halfway between two keyframes of a session zooming into the
// seahorse valley (widths about 0.089 and 7e-6, limits 110 and 656), at the
// renderer's default size.
const ReelView FROM = fit_view(
    {{-0.743643887037151, 0.131825904205330, -0.0443426486742962, -0.0332569865057221, 0.0, 0.0}, 110}, WIDTH, HEIGHT);
const ReelView TO = fit_view(
    {{-0.743643887037151, 0.131825904205330, -3.37780539273e-06, -2.53335404545e-06, 0.0, 0.0}, 656}, WIDTH, HEIGHT);

// A shallow frame: the whole set at the explorer's start-up limit.
const ReelView SHALLOW = {{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50};
// A deep one: the seahorse valley at width 7e-6, limit 656, much of it inside
// the set or at its edge.
const ReelView& DEEP = TO;
// The edge of the main cardioid at a high limit: half the frame inside the
// set, where the kernel's cycle check ends points early.
const ReelView EDGE = {{-0.75, 0.1, -0.3, -0.225, 0.0, 0.0}, 2000};

int cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// Rendering a frame's samples on every core (range(0): samples per side),
// the work that keeps the cores busy; the writer's part runs beside it.
void BM_ReelRenderFrame(benchmark::State& state, const ReelView& view) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(render_picture(view, WIDTH * n, HEIGHT * n, cores()));
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_ReelRenderFrame, shallow, SHALLOW)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ReelRenderFrame, deep, DEEP)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ReelRenderFrame, edge, EDGE)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ReelRenderFrame, halfway, interpolate_views(FROM, TO, 0.5))
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The writer thread's work for one frame: an indexed PNG for one sample per
// pixel, otherwise the average in linear light and an RGB PNG. A run keeps
// up with the renderer while this takes less than BM_ReelRenderFrame.
void BM_ReelWriteFrame(benchmark::State& state, const ReelView& view) {
  const int n = static_cast<int>(state.range(0));
  const auto samples = render_picture(view, WIDTH * n, HEIGHT * n, cores());
  const auto palette = palette_8bit();
  std::string error;
  for (auto _ : state) {
    if (n == 1) {
      benchmark::DoNotOptimize(encode_png(samples, WIDTH, HEIGHT, palette, error));
    } else {
      benchmark::DoNotOptimize(
          encode_rgb_png(average_samples(samples, WIDTH, HEIGHT, n, palette), WIDTH, HEIGHT, error));
    }
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_ReelWriteFrame, shallow, SHALLOW)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ReelWriteFrame, deep, DEEP)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame's pixels from its samples, rendering and averaging: every sample of
// every pixel (range(1) = 1) or only where the colour changes (range(1) = 0);
// range(0) is the samples per side. The two forms alternate in one run.
void BM_ReelSampledFrame(benchmark::State& state, const ReelView& view) {
  const int n = static_cast<int>(state.range(0));
  const bool every = state.range(1) != 0;
  const auto palette = palette_8bit();
  AdaptiveCounts counts;
  for (auto _ : state) {
    if (every) {
      benchmark::DoNotOptimize(
          average_samples(render_picture(view, WIDTH * n, HEIGHT * n, cores()), WIDTH, HEIGHT, n, palette));
    } else {
      benchmark::DoNotOptimize(adaptive_picture(view, WIDTH, HEIGHT, n, palette, cores(), nullptr, &counts));
    }
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  if (!every) {
    // The shares of the frame's pixels at an edge, unsure, and given every sample.
    const double pixels = static_cast<double>(WIDTH) * HEIGHT;
    state.counters["edge"] = static_cast<double>(counts.edge) / pixels;
    state.counters["unsure"] = static_cast<double>(counts.unsure) / pixels;
    state.counters["refined"] = static_cast<double>(counts.refined) / pixels;
  }
}
#define SAMPLED(name, view)                          \
  BENCHMARK_CAPTURE(BM_ReelSampledFrame, name, view) \
      ->Args({1, 0})                                 \
      ->Args({2, 0})                                 \
      ->Args({2, 1})                                 \
      ->Args({4, 0})                                 \
      ->Args({4, 1})                                 \
      ->ArgNames({"n", "every"})                     \
      ->Unit(benchmark::kMillisecond)                \
      ->UseRealTime()
SAMPLED(shallow, SHALLOW);
SAMPLED(deep, DEEP);
SAMPLED(edge, EDGE);
// Frames a fifth, two fifths ... of the way through the zoom into the valley.
SAMPLED(valley_1, interpolate_views(FROM, TO, 0.2));
SAMPLED(valley_3, interpolate_views(FROM, TO, 0.6));

}  // namespace

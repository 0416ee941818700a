#include <benchmark/benchmark.h>

#include <thread>

#include "reel/colour_map.h"
#include "reel/picture.h"
#include "export/png_image.h"

namespace {

// The frame halfway between two keyframes of a session zooming into the
// seahorse valley (widths about 0.089 and 7e-6, limits 110 and 656), at the
// renderer's default size.
const ReelView FROM = fit_view({-0.743643887037151, 0.131825904205330, -0.0443426486742962,
                                -0.0332569865057221, 110, 0.0, 0.0},
                               1280, 960);
const ReelView TO = fit_view({-0.743643887037151, 0.131825904205330, -3.37780539273e-06,
                              -2.53335404545e-06, 656, 0.0, 0.0},
                             1280, 960);

void BM_ReelRenderFrame(benchmark::State& state) {
  const ReelView view = interpolate_views(FROM, TO, 0.5);
  const int threads = static_cast<int>(std::thread::hardware_concurrency());
  for (auto _ : state) benchmark::DoNotOptimize(render_picture(view, 1280, 960, threads));
}
BENCHMARK(BM_ReelRenderFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReelEncodeFrame(benchmark::State& state) {
  const auto picture = render_picture(interpolate_views(FROM, TO, 0.5), 1280, 960,
                                      static_cast<int>(std::thread::hardware_concurrency()));
  const auto palette = palette_8bit();
  std::string error;
  for (auto _ : state) benchmark::DoNotOptimize(encode_png(picture, 1280, 960, palette, error));
}
BENCHMARK(BM_ReelEncodeFrame)->Unit(benchmark::kMillisecond);

}  // namespace

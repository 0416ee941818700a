#include <benchmark/benchmark.h>

#include "formats/png_image.h"
#include "formats/png_plain.h"
#include "pictures/picture.h"
#include "reel/colour_map.h"

namespace {

// The whole set at the explorer's start-up limit and at the seahorse valley,
// as screenshots of the frame (320 x 200, the 5:6 pixel shape) and of the
// copy at the screen's shape (1280 x 960) take them: libpng's encoder (the
// desktop's) against the one of png_plain (the page's), with the size of the
// file each makes.
const ReelView SHALLOW = {{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50};
const ReelView SEAHORSES = {{-0.743643887037151, 0.131825904205330, -0.0443426486742962, -0.0332569865057221, 0.0, 0.0},
                            110};

using Encoder = decltype(&encode_png_plain);

void BM_ScreenshotPng(benchmark::State& state, Encoder encode, const ReelView& view) {
  const int width = static_cast<int>(state.range(0)), height = width == 320 ? 200 : 960;
  const auto pixels = render_picture(fit_view(view, width, height), width, height, 1);
  const auto palette = palette_8bit();
  const std::optional<PixelShape> shape = width == 320 ? std::optional<PixelShape>(PixelShape{5, 6}) : std::nullopt;
  std::string error;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string png = encode(pixels, width, height, palette, error, shape);
    bytes = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(BM_ScreenshotPng, libpng_shallow, &encode_png, SHALLOW)
    ->Arg(320)
    ->Arg(1280)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScreenshotPng, plain_shallow, &encode_png_plain, SHALLOW)
    ->Arg(320)
    ->Arg(1280)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScreenshotPng, libpng_seahorses, &encode_png, SEAHORSES)
    ->Arg(320)
    ->Arg(1280)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScreenshotPng, plain_seahorses, &encode_png_plain, SEAHORSES)
    ->Arg(320)
    ->Arg(1280)
    ->Unit(benchmark::kMillisecond);

}  // namespace

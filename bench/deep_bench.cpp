// The deep path's cost: against the exact batch kernel where both can draw a
// view, how a frame's cost grows with depth and how much of it the
// reference orbit takes, and a full-HD frame at 1e-1000 with a limit of a
// million.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/resource.h>

#include "deep/deep_picture.h"
#include "deep_oracle.h"
#include "kernel/shared_work.h"
#include "pictures/picture.h"
#include "reel/deep_frames.h"

namespace {

int cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// The seahorse valley at half width 1e-15 with a limit of 50,000: exact in
// the extended format still, and mostly iterations of points near the set.
const ReelView SEAHORSE_15 = {{-0.743643887037151, 0.131825904205330, -1e-15, -0.75e-15, 0.0, 0.0}, 50000};
constexpr int WIDTH = 640, HEIGHT = 480;

void BM_SeahorseExactKernel(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(render_picture(SEAHORSE_15, WIDTH, HEIGHT, cores()));
}
BENCHMARK(BM_SeahorseExactKernel)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same view by the deep path, at the kernel's own points (its sums of
// steps in the extended format), and the share of its pixels whose colour
// is the exact kernel's. Both are set against the oracle (direct iteration
// in MPFR) on every 16th pixel across and down: here, with orbits of
// thousands of iterations close to the set, the kernel's own rounding
// (2^-64 of the coordinates at every iteration) moves a good share of its
// counts, while the deep path's errors stay relative to its small
// differences.
void BM_SeahorseDeepPath(benchmark::State& state) {
  std::vector<std::uint8_t> deep;
  for (auto _ : state) deep = render_deep_samples(SEAHORSE_15, WIDTH, HEIGHT, cores(), nullptr);
  const auto exact = render_picture(SEAHORSE_15, WIDTH, HEIGHT, cores());
  long equal = 0;
  for (std::size_t i = 0; i < exact.size(); ++i) equal += exact[i] == deep[i];
  state.counters["equal_%"] = 100.0 * static_cast<double>(equal) / static_cast<double>(exact.size());
  // The oracle at the kernel's points.
  DeepFrame frame;
  deep_frame_from_reel_view(SEAHORSE_15, frame);
  const PixelMapping map = pixel_mapping(SEAHORSE_15, WIDTH, HEIGHT);
  constexpr int EVERY = 16;
  std::atomic<long> sampled{0}, kernel_right{0}, deep_right{0};
  share_out(HEIGHT / EVERY, cores(), [&](long i) {
    const int r = static_cast<int>(i) * EVERY;
    Extended y = map.y_top;
    for (int j = 0; j < r; ++j) y -= map.y_step;
    Extended x = map.x_left;
    for (int k = 0; k < WIDTH; ++k) {
      if (k > 0) x += map.x_step;
      if (k % EVERY != 0) continue;
      BigReal dx(64), dy(64);  // the kernel's points less the centre, exactly
      mpfr_from_extended(dx.get(), x - Extended{SEAHORSE_15.center_x});
      mpfr_from_extended(dy.get(), y - Extended{SEAHORSE_15.center_y});
      const long counter = sure_oracle_counter(frame, dx.get(), dy.get(), frame.limit);
      if (counter < 0) continue;
      const auto colour = static_cast<std::uint8_t>(counter == 0 ? 0 : counter + SEAHORSE_15.colour_turn);
      const std::size_t at = static_cast<std::size_t>(r) * WIDTH + static_cast<std::size_t>(k);
      ++sampled;
      kernel_right += exact[at] == colour;
      deep_right += deep[at] == colour;
    }
  });
  state.counters["kernel_as_oracle_%"] = 100.0 * static_cast<double>(kernel_right) / static_cast<double>(sampled);
  state.counters["deep_as_oracle_%"] = 100.0 * static_cast<double>(deep_right) / static_cast<double>(sampled);
}
BENCHMARK(BM_SeahorseDeepPath)->Unit(benchmark::kMillisecond)->UseRealTime();

// The neighbourhood of the Misiurewicz point i at half width 10^-range(0),
// 640 x 360, limit 10,000 or 4 per decimal digit of depth where that is
// more (the orbits there escape after about 2.7 iterations a digit, so that
// deeper frames stay mostly outside the set): the reference's share grows
// with its precision. 1e-5000 and 1e-10000 are past the extended format's
// range: their pixels iterate in the wide-exponent numbers.
//
// The point i is exact in a few bits, and so is its orbit, which MPFR
// multiplies cheaply at any precision; BM_DeepCostBesideI centres the same
// frames on 3.5 10^-range(0) + i instead, whose orbit takes every bit: the
// reference's cost there is what a frame of a found location pays.
void deep_cost_by_depth(benchmark::State& state, const std::string& center_re) {
  const std::string width = "1e-" + std::to_string(state.range(0));
  const std::string height = "5.625e-" + std::to_string(state.range(0) + 1);
  DeepFrame frame;
  std::string error;
  const auto limit = static_cast<std::uint32_t>(std::max<std::int64_t>(10000, 4 * state.range(0)));
  if (!deep_frame_from_view({center_re, "1", width, height, limit}, frame, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  double reference = 0, total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const DeepPicture picture(frame, 640, 360);
    std::vector<std::uint8_t> out(640 * 360);
    picture.render(0, 360, cores(), nullptr, out.data());
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    reference += picture.reference_seconds();
  }
  state.counters["reference_%"] = 100.0 * reference / total;
  state.counters["wide"] = deep_frame_in_extended_range(frame) ? 0 : 1;
  state.counters["limit"] = limit;
}
void BM_DeepCostByDepth(benchmark::State& state) { deep_cost_by_depth(state, "0"); }
void BM_DeepCostBesideI(benchmark::State& state) {
  deep_cost_by_depth(state, "3.5e-" + std::to_string(state.range(0)));
}
BENCHMARK(BM_DeepCostByDepth)
    ->Arg(20)
    ->Arg(100)
    ->Arg(300)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DeepCostBesideI)
    ->Arg(20)
    ->Arg(100)
    ->Arg(300)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A 1920 x 1080 frame beside the period-1329 minibrot at 1e-1000 (from the
// oracle's locations) with a limit of a million: about half of it inside.
void BM_DeepFullHd1e1000(benchmark::State& state) {
  std::ifstream in(ZOOMREEL_BENCH_SOURCE_DIR "/tests/deep/locations.txt");
  DeepView view;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    if (name != "minibrot-1000") continue;
    fields >> view.center_re >> view.center_im >> view.half_width;
  }
  view.half_height = view.half_width;  // widened below to the frame's shape
  view.half_width = view.half_width;
  view.limit = 1000000;
  DeepFrame frame;
  std::string error;
  if (!deep_frame_from_view(view, frame, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  mpfr_mul_d(frame.half_width.get(), frame.half_height.get(), 16.0 / 9.0, MPFR_RNDN);
  double reference = 0, total = 0;
  std::size_t orbit_bytes = 0, table_bytes = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const DeepPicture picture(frame, 1920, 1080);
    std::vector<std::uint8_t> out(1920 * 1080);
    picture.render(0, 1080, cores(), nullptr, out.data());
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    reference += picture.reference_seconds();
    orbit_bytes = picture.reference_bytes();
    table_bytes = picture.table_bytes();
  }
  state.counters["reference_%"] = 100.0 * reference / total;
  // What a million iterations of reference hold, and the most the process
  // has held (run this benchmark alone for a figure of its own).
  state.counters["orbit_MB"] = static_cast<double>(orbit_bytes) / 1e6;
  state.counters["table_MB"] = static_cast<double>(table_bytes) / 1e6;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1e3;
}
BENCHMARK(BM_DeepFullHd1e1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

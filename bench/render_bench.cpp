// How fast the renderer is, against the sequential renderer on the same run.
//
// Every render benchmark reports
//   iter/s      point iterations per second, counted as the sequential
//               renderer performs them (a point that never escapes counts the
//               whole limit, however early the fast kernel stops it),
//   ref_iter/s  the same for render_view_reference, timed in this run,
//   vs_ref      how many times faster than render_view_reference: the ratio of
//               the median times of the two, timed in turns,
//   threads     the threads render_view used.
// The kernel benchmarks report ns/iter and, for the fast kernel, vs_ref
// against the straightforward kernel on the same points.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "explore/render.h"
#include "explore/sequential.h"
#include "kernel/iteration_limit.h"
#include "scripted_platform.h"

namespace {

using Clock = std::chrono::steady_clock;

struct View {
  double center_x, center_y, half_width, half_height;
};

constexpr View DEFAULT_VIEW{0.0, 0.0, -3.0, -2.25};
constexpr View DEEP_VIEW{-0.743643887037151, 0.131825904205330, -1e-10, -0.75e-10};
constexpr View NEAR_DOUBLE_LIMIT{-0.743643887037151, 0.131825904205330, -4e-14, -3e-14};

struct Case {
  const char* name;
  View view;
  std::uint16_t iterations;
  int strip_columns;  // 0: the whole 320 x 200 viewport; else a pan's strip at its right edge
};

const Case CASES[] = {
    {"default_view/limit_50", DEFAULT_VIEW, 50, 0},
    {"default_view/limit_65535", DEFAULT_VIEW, MOST_LIMIT_COUNT, 0},
    {"deep_view/limit_20000", DEEP_VIEW, 20000, 0},
    {"near_double_limit/limit_60000", NEAR_DOUBLE_LIMIT, 60000, 0},
    {"pan_dx_1_strip_2_columns/default_view/limit_50", DEFAULT_VIEW, 50, 2},
    {"pan_dx_40_strip_80_columns/default_view/limit_50", DEFAULT_VIEW, 50, 80},
    {"pan_dx_1_strip_2_columns/deep_view/limit_20000", DEEP_VIEW, 20000, 2},
    {"pan_dx_40_strip_80_columns/deep_view/limit_20000", DEEP_VIEW, 20000, 80},
};

struct Arguments {
  double x_left, x_step, y_top, y_step;
  std::uint16_t iterations;
};

// Sets up the machine for a case and returns the render's arguments. A strip
// is drawn, as the pan draws it, into the picture of the rest of the viewport.
Arguments set_up(const Case& c) {
  scripted::reset();
  view_state = ViewState{};
  view_state.screen = &scripted::machine().frame;
  view_state.refine_enabled = 1;
  view_state.view_left = 0;
  view_state.view_top = 0;
  view_state.view_width = 320;
  view_state.view_height = 200;
  Arguments a{};
  a.x_step = c.view.half_width * 2.0 / 320;
  a.y_step = c.view.half_height * 2.0 / 200;
  a.x_left = c.view.center_x - c.view.half_width;
  a.y_top = c.view.center_y + c.view.half_height;
  a.iterations = c.iterations;
  if (c.strip_columns > 0) {
    render_view(a.x_left, a.x_step, a.y_top, a.y_step, a.iterations);
    view_state.view_left = static_cast<std::int16_t>(320 - c.strip_columns);
    view_state.view_width = static_cast<std::int16_t>(c.strip_columns);
    a.x_left = (c.view.center_x + c.view.half_width) - a.x_step * c.strip_columns;
  }
  return a;
}

// --- counting what the sequential renderer does --------------------------------

// The iterations the plain iteration performs for a point, from what the
// kernel found: a point that never escapes counts the whole limit, however
// early the kernel stopped it.
long long plain_iterations(const PointOutcome& point, std::uint16_t iterations) {
  return static_cast<std::uint16_t>(iterations - (point.counter != 0 ? point.counter : 1));
}

// The kernel's colour, counting the plain iteration's iterations.
std::uint8_t iterate_counting(Extended x, Extended y, std::uint16_t iterations, long long& count) {
  const PointOutcome point = point_outcome(point_inputs(iterations), x, y);
  count += plain_iterations(point, iterations);
  return point.colour();
}

// The sequential renderer's two passes, counting the iterations of every
// point they compute. Drawn into the Frame too, so that the count can be
// checked against the picture render_view_reference draws.
long long count_render_iterations(const Arguments& a) {
  long long count = 0;
  auto counting = [&count](Extended x, Extended y, std::uint16_t n) { return iterate_counting(x, y, n, count); };
  sequential::coarse_pass(a.x_left, a.x_step, a.y_top, a.y_step, a.iterations, counting);
  sequential::refine_pass(a.x_left, a.x_step, a.y_top, a.y_step, a.iterations, counting);
  return count;
}

struct Reference {
  double seconds;          // one render_view_reference
  long long iterations;    // its point iterations
  bool counted_correctly;  // the counting copy drew the reference's picture
};

template <typename F>
double seconds_per_call(F&& call, double at_least) {
  int calls = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  do {
    call();
    ++calls;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < at_least);
  return elapsed / calls;
}

// Measured once per case and run, the first time the case is benchmarked.
const Reference& reference_for(const Case& c) {
  static std::map<std::string, Reference> measured;
  auto found = measured.find(c.name);
  if (found != measured.end()) return found->second;
  Reference r{};
  Arguments a = set_up(c);
  const Frame before = scripted::machine().frame;
  r.seconds = seconds_per_call(
      [&] {
        scripted::machine().frame = before;
        render_view_reference(a.x_left, a.x_step, a.y_top, a.y_step, a.iterations);
      },
      0.5);
  const auto expected = frame_snapshot(scripted::machine().frame);
  scripted::machine().frame = before;
  r.iterations = count_render_iterations(a);
  r.counted_correctly = frame_snapshot(scripted::machine().frame) == expected;
  return measured.emplace(c.name, r).first->second;
}

// The two renderers are timed in turns (for at least 0.6 s, and at least three
// times each) and the ratio of the median times is taken: on a machine that
// others use too, the load changes faster than two separate measurements take.
double interleaved_ratio(const Arguments& a) {
  std::vector<double> reference, fast;
  auto time_one = [&](bool use_reference) {
    const auto start = Clock::now();
    if (use_reference) {
      render_view_reference(a.x_left, a.x_step, a.y_top, a.y_step, a.iterations);
    } else {
      render_view(a.x_left, a.x_step, a.y_top, a.y_step, a.iterations);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  const auto until = Clock::now() + std::chrono::milliseconds(600);
  while (Clock::now() < until || reference.size() < 3) {
    reference.push_back(time_one(true));
    fast.push_back(time_one(false));
  }
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  return median(reference) / median(fast);
}

void BM_Render(benchmark::State& state, const Case& c) {
  const Reference& ref = reference_for(c);
  if (!ref.counted_correctly) {
    state.SkipWithError("the iteration count does not follow the reference's picture");
    return;
  }
  const Arguments a = set_up(c);
  const double ratio = interleaved_ratio(a);
  long renders = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    render_view(a.x_left, a.x_step, a.y_top, a.y_step, a.iterations);
    benchmark::ClobberMemory();
    ++renders;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(renders);
  state.counters["iter/s"] = static_cast<double>(ref.iterations) / seconds;
  state.counters["ref_iter/s"] = static_cast<double>(ref.iterations) / ref.seconds;
  state.counters["ref_ms"] = ref.seconds * 1e3;
  state.counters["vs_ref"] = ratio;
  state.counters["threads"] = render_threads();
}

// --- the point kernel alone ----------------------------------------------------

struct PointSet {
  std::vector<std::pair<Extended, Extended>> points;
  std::uint16_t iterations;
  long long total;  // iterations iterate_point performs over the set
};

// Points of the deep view's boundary region that escape after hundreds to
// thousands of iterations, or points inside the set (the main cardioid, the
// period-2 disc and near the boundary), at the limit 65535.
const PointSet& point_set(bool escaping) {
  static PointSet sets[2];
  PointSet& s = sets[escaping ? 1 : 0];
  if (!s.points.empty()) return s;
  view_state = ViewState{};
  s.iterations = escaping ? 20000 : MOST_LIMIT_COUNT;
  for (int i = 0; s.points.size() < (escaping ? 200u : 40u) && i < 1000000; ++i) {
    Extended x, y;
    if (escaping) {
      x = Extended{DEEP_VIEW.center_x} + (i % 97 - 48) * 2e-12;
      y = Extended{DEEP_VIEW.center_y} + (i / 97 % 89 - 44) * 1.7e-12;
    } else {
      x = -1.9 + (i % 53) * 0.05;
      y = -1.1 + (i / 53 % 47) * 0.05;
    }
    const PointOutcome point = point_outcome(point_inputs(s.iterations), x, y);
    const long long count = plain_iterations(point, s.iterations);
    const bool escaped = point.counter != 0;
    if (escaping ? (escaped && count >= 300) : !escaped) {
      s.points.emplace_back(x, y);
      s.total += count;
    }
  }
  return s;
}

// The kernel as the renderer calls it, with the inputs of view_state.
std::uint8_t kernel_colour(Extended x, Extended y, std::uint16_t iterations) {
  return point_colour(point_inputs(iterations), x, y);
}

template <std::uint8_t (*KERNEL)(Extended, Extended, std::uint16_t)>
double kernel_seconds(const PointSet& s, benchmark::State* state) {
  unsigned sum = 0;
  long passes = 0;
  const auto start = Clock::now();
  if (state != nullptr) {
    for (auto _ : *state) {
      for (const auto& p : s.points) sum += KERNEL(p.first, p.second, s.iterations);
      ++passes;
    }
  } else {
    do {
      for (const auto& p : s.points) sum += KERNEL(p.first, p.second, s.iterations);
      ++passes;
    } while (Clock::now() - start < std::chrono::milliseconds(300));
  }
  benchmark::DoNotOptimize(sum);
  return std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(passes);
}

void BM_KernelStraightforward(benchmark::State& state, bool escaping) {
  const PointSet& s = point_set(escaping);
  const double seconds = kernel_seconds<iterate_point>(s, &state);
  state.counters["ns/iter"] = seconds * 1e9 / static_cast<double>(s.total);
  state.counters["iter/s"] = static_cast<double>(s.total) / seconds;
}

void BM_KernelFast(benchmark::State& state, bool escaping) {
  const PointSet& s = point_set(escaping);
  static double reference_seconds[2] = {0, 0};
  double& ref = reference_seconds[escaping ? 1 : 0];
  if (ref == 0) ref = kernel_seconds<iterate_point>(s, nullptr);
  const double seconds = kernel_seconds<kernel_colour>(s, &state);
  state.counters["ns/iter"] = seconds * 1e9 / static_cast<double>(s.total);
  state.counters["iter/s"] = static_cast<double>(s.total) / seconds;
  state.counters["ref_ns/iter"] = ref * 1e9 / static_cast<double>(s.total);
  state.counters["vs_ref"] = ref / seconds;
}

int register_benchmarks() {
  for (const Case& c : CASES) {
    benchmark::RegisterBenchmark((std::string("render/") + c.name).c_str(), BM_Render, c)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.5);
  }
  benchmark::RegisterBenchmark("kernel/straightforward/escaping", BM_KernelStraightforward, true)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("kernel/fast/escaping", BM_KernelFast, true)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("kernel/straightforward/not_escaping", BM_KernelStraightforward, false)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("kernel/fast/not_escaping", BM_KernelFast, false)->Unit(benchmark::kMicrosecond);
  return 0;
}

[[maybe_unused]] const int registered = register_benchmarks();

}  // namespace

BENCHMARK_MAIN();

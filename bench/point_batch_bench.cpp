// The batch kernel against the one-point kernel on the same points, timed in
// turns in one run. Every benchmark reports
//   plain_ns   ns per point iteration of point_outcome, point by point,
//   batch_ns   the same for point_outcomes on the whole batch,
//   speedup    plain_ns / batch_ns, from the median times of the two,
//   lanes      the points the batch kernel iterates at once.
// Iterations are counted as both kernels count them (a point caught in a
// cycle counts the iterations it ran).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "kernel/point_batch.h"
#include "kernel/point_kernel.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Workload {
  std::vector<BatchPoint> points;
  std::uint16_t iterations;
};

// Random points whose one-point colour at the limit is what `keep` wants.
template <typename Keep>
Workload random_points(std::uint16_t iterations, double left, double right, double bottom, double top,
                       std::size_t count, Keep keep) {
  std::mt19937_64 random(14);
  std::uniform_real_distribution<double> re(left, right), im(bottom, top);
  Workload w{{}, iterations};
  while (w.points.size() < count) {
    const BatchPoint p{re(random), im(random)};
    const PointOutcome outcome = point_outcome(PointInputs{0, 0, iterations}, p.x, p.y);
    if (keep(outcome.colour(), outcome.performed)) w.points.push_back(p);
  }
  return w;
}

// Points outside the set that take from 50 to 3000 iterations.
const Workload& escaping() {
  static const Workload w = random_points(20000, -2.0, 0.6, -1.2, 1.2, 3000, [](std::uint8_t colour, long long n) {
    return colour != 0 && n >= 50 && n <= 3000;
  });
  return w;
}

// Points inside the set, which the repeat test stops.
const Workload& cycling() {
  static const Workload w = random_points(20000, -1.9, 0.4, -1.0, 1.0, 1000,
                                          [](std::uint8_t colour, long long n) { return colour == 0 && n < 19999; });
  return w;
}

// A 256 x 256 grid on the boundary in the seahorse valley at limit 5000:
// escapes of every length, slow cycles and points at the limit side by side.
const Workload& boundary() {
  static const Workload w = [] {
    Workload g{{}, 5000};
    for (int row = 0; row < 256; ++row) {
      for (int column = 0; column < 256; ++column) {
        g.points.push_back({-0.7453L - 0.003L + column * (0.006L / 256), 0.1127L + 0.003L - row * (0.006L / 256)});
      }
    }
    return g;
  }();
  return w;
}

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Times the two kernels in turns; each benchmark iteration is one turn of each.
void compare(benchmark::State& state, const Workload& w) {
  const PointInputs in{0, 0, w.iterations};
  std::vector<PointOutcome> plain_outcomes(w.points.size()), batch_outcomes(w.points.size());
  std::vector<double> plain, batch;
  for (auto _ : state) {
    auto start = Clock::now();
    for (std::size_t i = 0; i < w.points.size(); ++i) {
      plain_outcomes[i] = point_outcome(in, w.points[i].x, w.points[i].y);
    }
    plain.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    benchmark::DoNotOptimize(plain_outcomes.data());
    start = Clock::now();
    point_outcomes(in, w.points, batch_outcomes);
    batch.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    benchmark::DoNotOptimize(batch_outcomes.data());
  }
  long long performed = 0;
  for (std::size_t i = 0; i < w.points.size(); ++i) {
    const PointOutcome a = plain_outcomes[i], b = batch_outcomes[i];
    if (a.counter != b.counter || a.performed != b.performed) {
      state.SkipWithError("the batch kernel's outcomes differ from the one-point kernel's");
      return;
    }
    performed += a.performed;
  }
  const double iterations = static_cast<double>(performed);
  state.counters["plain_ns"] = median(plain) * 1e9 / iterations;
  state.counters["batch_ns"] = median(batch) * 1e9 / iterations;
  state.counters["speedup"] = median(plain) / median(batch);
  state.counters["lanes"] = point_batch_lanes();
}

void BM_PointBatch_Escaping(benchmark::State& state) { compare(state, escaping()); }
void BM_PointBatch_Cycling(benchmark::State& state) { compare(state, cycling()); }
void BM_PointBatch_BoundaryMix(benchmark::State& state) { compare(state, boundary()); }

BENCHMARK(BM_PointBatch_Escaping)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointBatch_Cycling)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointBatch_BoundaryMix)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

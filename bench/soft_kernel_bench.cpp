// The one-point kernel on the software extended format beside the x87's, on
// the same points, timed in turns in one run. Every benchmark reports
//   x87_ns     ns per point iteration of point_outcome on Extended, point by point,
//   batch_ns   the same for the batch kernel (point_outcomes),
//   soft_ns    the same for point_outcome on SoftExtended,
//   soft_x     soft_ns / x87_ns, from the median times.
// The soft kernel's outcomes must be the x87's, point for point. (In a build
// with ZOOMREEL_SOFT_EXTENDED, Extended is the soft type, and the first two
// columns time it too.) The
// operation benchmarks time chains of dependent operations of each kind, in
// ns per operation, to show where the soft kernel's time goes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "arith/soft_extended.h"
#include "kernel/point_batch.h"
#include "kernel/point_kernel.h"

namespace {

using Clock = std::chrono::steady_clock;

SoftExtended as_soft(Extended v) {
  if constexpr (std::is_same_v<Extended, SoftExtended>) {
    return v;
  } else {
    ExtendedBits bits{};
    std::memcpy(&bits.significand, &v, 8);
    std::memcpy(&bits.sign_exponent, reinterpret_cast<const char*>(&v) + 8, 2);
    return soft::from_bits(bits);
  }
}

struct Workload {
  std::vector<BatchPoint> points;
  std::vector<SoftExtended> xs, ys;
  std::uint16_t limit;
};

Workload with_soft(Workload w) {
  for (const BatchPoint& p : w.points) {
    w.xs.push_back(as_soft(p.x));
    w.ys.push_back(as_soft(p.y));
  }
  return w;
}

// Points outside the set that take from 50 to 3000 iterations.
const Workload& escaping() {
  static const Workload w = [] {
    std::mt19937_64 random(14);
    std::uniform_real_distribution<double> re(-2.0, 0.6), im(-1.2, 1.2);
    Workload g{{}, {}, {}, 20000};
    while (g.points.size() < 3000) {
      const BatchPoint p{re(random), im(random)};
      const PointOutcome outcome = point_outcome(PointInputs{0, 0, g.limit}, p.x, p.y);
      if (outcome.colour() != 0 && outcome.performed >= 50 && outcome.performed <= 3000) g.points.push_back(p);
    }
    return with_soft(g);
  }();
  return w;
}

// A 128 x 128 grid on the boundary in the seahorse valley at limit 5000:
// escapes of every length, slow cycles and points at the limit side by side.
const Workload& boundary() {
  static const Workload w = [] {
    Workload g{{}, {}, {}, 5000};
    const Extended left{-0.7483}, top{0.1157}, step{0.006 / 128};
    for (int row = 0; row < 128; ++row) {
      for (int column = 0; column < 128; ++column) g.points.push_back({left + column * step, top - row * step});
    }
    return with_soft(g);
  }();
  return w;
}

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

template <typename Run>
double timed(Run run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void compare(benchmark::State& state, const Workload& w) {
  const PointInputs in{0, 0, w.limit};
  const std::size_t n = w.points.size();
  std::vector<PointOutcome> x87(n), batch(n), soft_outcomes(n);
  std::vector<double> x87_times, batch_times, soft_times;
  for (auto _ : state) {
    x87_times.push_back(timed([&] {
      for (std::size_t i = 0; i < n; ++i) x87[i] = point_outcome(in, w.points[i].x, w.points[i].y);
    }));
    benchmark::DoNotOptimize(x87.data());
    batch_times.push_back(timed([&] { point_outcomes(in, w.points, batch); }));
    benchmark::DoNotOptimize(batch.data());
    soft_times.push_back(timed([&] {
      for (std::size_t i = 0; i < n; ++i) soft_outcomes[i] = point_outcome<SoftExtended>(in, w.xs[i], w.ys[i]);
    }));
    benchmark::DoNotOptimize(soft_outcomes.data());
  }
  long long performed = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (soft_outcomes[i].counter != x87[i].counter || soft_outcomes[i].performed != x87[i].performed) {
      state.SkipWithError("the soft kernel's outcomes differ from the x87's");
      return;
    }
    performed += x87[i].performed;
  }
  const double iterations = static_cast<double>(performed);
  state.counters["x87_ns"] = median(x87_times) * 1e9 / iterations;
  state.counters["batch_ns"] = median(batch_times) * 1e9 / iterations;
  state.counters["soft_ns"] = median(soft_times) * 1e9 / iterations;
  state.counters["soft_x"] = median(soft_times) / median(x87_times);
}

void BM_SoftKernel_Escaping(benchmark::State& state) { compare(state, escaping()); }
void BM_SoftKernel_BoundaryMix(benchmark::State& state) { compare(state, boundary()); }
BENCHMARK(BM_SoftKernel_Escaping)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoftKernel_BoundaryMix)->Iterations(5)->Unit(benchmark::kMillisecond);

// Chains of one operation, each on the result of the one before, with
// operands of the kernel's sizes; the constants are hidden from the
// compiler, so that it cannot fold the soft type's work away.
constexpr int CHAIN = 4096;

template <class Number, typename Step>
void chain(benchmark::State& state, double start, double constant, Step step) {
  Number v{start}, c{constant};
  benchmark::DoNotOptimize(c);
  for (auto _ : state) {
    for (int i = 0; i < CHAIN; ++i) v = step(v, c);
    benchmark::DoNotOptimize(v);
  }
  state.counters["ns_per_step"] =
      benchmark::Counter(static_cast<double>(CHAIN) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The operations of one iteration, alone where the chain stays bounded, and
// otherwise with a second one whose cost the other chains show.
template <class Number>
void BM_Op_Product(benchmark::State& state) {
  chain<Number>(state, 0.75, 1.0 + 0x1p-30, [](Number v, Number c) { return v * c; });
}
template <class Number>
void BM_Op_SquareAndUnlikeSum(benchmark::State& state) {
  chain<Number>(state, 0.75, -0.5, [](Number v, Number c) { return squared(v) + c; });
}
template <class Number>
void BM_Op_DoublingAndProduct(benchmark::State& state) {
  chain<Number>(state, 0.75, -0.5, [](Number v, Number c) { return doubled(v) * c; });
}
template <class Number>
void BM_Op_LikeSum(benchmark::State& state) {
  chain<Number>(state, 0.75, 0x1p-30, [](Number v, Number c) { return v + c; });
}
template <class Number>
void BM_Op_UnlikeSum(benchmark::State& state) {
  chain<Number>(state, 1e6, -0x1p-30, [](Number v, Number c) { return v + c; });
}
template <class Number>
void BM_Op_EscapeTestAndSum(benchmark::State& state) {
  chain<Number>(state, 0.75, 0.25, [](Number v, Number c) { return escaped<Number>(v, c) ? c : v + c; });
}

BENCHMARK_TEMPLATE(BM_Op_Product, Extended);
BENCHMARK_TEMPLATE(BM_Op_Product, SoftExtended);
BENCHMARK_TEMPLATE(BM_Op_SquareAndUnlikeSum, Extended);
BENCHMARK_TEMPLATE(BM_Op_SquareAndUnlikeSum, SoftExtended);
BENCHMARK_TEMPLATE(BM_Op_DoublingAndProduct, Extended);
BENCHMARK_TEMPLATE(BM_Op_DoublingAndProduct, SoftExtended);
BENCHMARK_TEMPLATE(BM_Op_LikeSum, Extended);
BENCHMARK_TEMPLATE(BM_Op_LikeSum, SoftExtended);
BENCHMARK_TEMPLATE(BM_Op_UnlikeSum, Extended);
BENCHMARK_TEMPLATE(BM_Op_UnlikeSum, SoftExtended);
BENCHMARK_TEMPLATE(BM_Op_EscapeTestAndSum, Extended);
BENCHMARK_TEMPLATE(BM_Op_EscapeTestAndSum, SoftExtended);

}  // namespace

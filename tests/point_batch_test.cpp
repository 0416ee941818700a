// The batch kernel against the one-point kernels: every point's colour must
// be exactly plain_point_colour's, and its counter and performed iterations
// point_outcome's, whatever the points, their order, the batch size and the
// limit, with the arithmetic traps as the program sets them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "arith/faults.h"
#include "kernel/point_batch.h"
#include "kernel/point_kernel.h"

namespace {

std::vector<PointOutcome> batch(const std::vector<BatchPoint>& points, const PointInputs& in) {
  std::vector<PointOutcome> outcomes(points.size(), PointOutcome{0xAAAA, 0xAAAA});
  point_outcomes(in, points, outcomes);
  return outcomes;
}

::testing::AssertionResult same_as_one_point_kernels(const std::vector<BatchPoint>& points, const PointInputs& in) {
  const std::vector<PointOutcome> outcomes = batch(points, in);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::uint8_t plain = plain_point_colour(in, points[i].x, points[i].y);
    const PointOutcome fast = point_outcome(in, points[i].x, points[i].y);
    const PointOutcome got = outcomes[i];
    if (got.colour() != plain || got.counter != fast.counter || got.performed != fast.performed) {
      return ::testing::AssertionFailure()
             << "point " << i << " of " << points.size() << " (" << to_double(points[i].x) << ", "
             << to_double(points[i].y) << ") at limit " << in.limit << ": counter " << got.counter << " after "
             << got.performed << ", expected " << fast.counter << " after " << fast.performed << " (plain colour "
             << int{plain} << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

PointInputs inputs(std::uint16_t iterations, double param_re = 0.0, double param_im = 0.0) {
  return PointInputs{param_re, param_im, iterations};
}

// The batches run with the invalid, division-by-zero and overflow traps
// unmasked, as in the program: any such fault ends the test binary.
class PointBatch : public ::testing::Test {
 protected:
  void SetUp() override { enable_arithmetic_traps(); }
  void TearDown() override { disable_arithmetic_traps(); }
};

// The iteration of z0 = c + p: (1, 0) gives z1 = (3, 0) at c = (2, 0),
// p = (-1, 0); (1, 1) gives z1 = (0, 3) at c = (0, 1), p = (1, 0). Both sums
// are exactly 9, which escapes.
TEST_F(PointBatch, SumExactlyNineEscapesInEveryLane) {
  const std::vector<BatchPoint> fillers = {{-0.1L, 0.1L}, {0.3L, 0.5L}, {-1.0L, 0.0L}, {0.26L, 0.0L}};
  const struct {
    BatchPoint point;
    double param_re;
  } nines[] = {{{2, 0}, -1}, {{0, 1}, 1}};
  for (const auto& nine : nines) {
    for (std::size_t position = 0; position <= fillers.size(); ++position) {
      std::vector<BatchPoint> points = fillers;
      points.insert(points.begin() + static_cast<std::ptrdiff_t>(position), nine.point);
      EXPECT_TRUE(same_as_one_point_kernels(points, inputs(100, nine.param_re)));
      const PointOutcome nine_outcome = batch(points, inputs(100, nine.param_re))[position];
      EXPECT_EQ(nine_outcome.counter, 99) << "escapes at the first iteration";
      EXPECT_EQ(nine_outcome.performed, 1);
    }
  }
}

// The worked colours, each point in a batch with others around it.
TEST_F(PointBatch, WorkedColours) {
  const struct {
    BatchPoint point;
    double param_re;
    std::uint16_t limit;
    std::uint16_t counter;
  } cases[] = {
      {{0, 0}, 0, 50, 0},      // never escapes
      {{1, 0}, 0, 50, 48},     // z2 = 5 escapes
      {{0.5L, 0}, 0, 50, 46},  // escapes at the fourth iteration
      {{-3, 0}, 3, 50, 49},    // z1 = -3: |z1|^2 is exactly 9
      {{0, 0}, 3, 50, 49},     // z0 = 3 is not tested, z1 = 9 is
      {{1, 0}, 0, 1, 0},       // limit 1: no iteration at all
      {{1, 0}, 0, 2, 0},       // limit 2: only z1 = 2 is tested
      {{-3, 0}, 3, 2, 1},      // limit 2: z1 escapes
      {{1, 0}, 0, 0, 65534},   // limit 0 counts from 65536
      {{1, 0}, 0, 300, 298},   // colour 42
  };
  for (const auto& c : cases) {
    const std::vector<BatchPoint> points = {{0.3L, 0.5L}, c.point, {-0.1L, 0.1L}, c.point};
    const std::vector<PointOutcome> outcomes = batch(points, inputs(c.limit, c.param_re));
    for (const std::size_t i : {1, 3}) {
      EXPECT_EQ(outcomes[i].counter, c.counter)
          << to_double(c.point.x) << " + " << c.param_re << " at limit " << c.limit;
    }
  }
}

// Limits 0 (65535 iterations), 1 (none), 2 (one) and small ones, on points
// that escape early and late, that cycle, and that are left at the limit.
TEST_F(PointBatch, SmallAndWrappingLimits) {
  const std::vector<BatchPoint> points = {{0, 0},         {-1, 0},      {-2, 0},        {2, 2}, {0.25L, 0},
                                          {-0.75L, 0.1L}, {0.3L, 0.5L}, {-0.1L, 0.65L}, {1, 1}};
  for (const std::uint16_t limit : {0, 1, 2, 3, 16, 17, 18, 19, 20, 255, 256, 257}) {
    EXPECT_TRUE(same_as_one_point_kernels(points, inputs(limit)));
    EXPECT_TRUE(same_as_one_point_kernels(points, inputs(limit, 0.01, -0.02)));
  }
}

// Points whose colour is 1 escape at the last iteration the limit allows.
TEST_F(PointBatch, EscapeAtTheLastIteration) {
  for (const std::uint16_t limit : {2, 17, 18, 100, 1000}) {
    std::vector<BatchPoint> last;
    // Above the neck of the set at -0.75 a point escapes after about pi / y iterations.
    const Extended middle = 3.14159265L / limit;
    for (int i = 0; i < 4000 && last.size() < 5; ++i) {
      const BatchPoint point{-0.75L, middle * (0.5L + i / 4000.0L)};
      if (plain_point_colour(inputs(limit), point.x, point.y) == 1) last.push_back(point);
    }
    ASSERT_FALSE(last.empty()) << limit;
    EXPECT_TRUE(same_as_one_point_kernels(last, inputs(limit))) << limit;
  }
}

// Not-a-number, infinite and huge coordinates or perturbations count as not
// escaped (or escape) exactly as in the one-point kernel. Not-a-number points
// raise nothing with the traps on; infinities and huge values are invalid or
// overflow there, so they are compared with the traps masked.
TEST_F(PointBatch, PointsThatAreNotNumbers) {
  const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
  const std::vector<BatchPoint> points = {{nan, 0}, {0.1L, 0.2L}, {0, nan}, {-1.5L, 0.0L}, {nan, nan}, {0.3L, 0.5L}};
  EXPECT_TRUE(same_as_one_point_kernels(points, inputs(200)));
  EXPECT_TRUE(same_as_one_point_kernels({{0.1L, 0.2L}, {0.3L, 0.5L}}, inputs(200, std::nan(""))));

  disable_arithmetic_traps();
  const Extended inf = std::numeric_limits<Extended>::infinity();
  const std::vector<BatchPoint> extreme = {{inf, 0},     {0.1L, 0.2L},        {-inf, 1},         {0, inf},
                                           {1e2000L, 0}, {-1e1300L, 1e1300L}, {1e300L, -1e300L}, {0.3L, 0.5L}};
  EXPECT_TRUE(same_as_one_point_kernels(extreme, inputs(200)));
  const double huge = std::numeric_limits<double>::max();
  EXPECT_TRUE(same_as_one_point_kernels({{huge, huge}, {-huge, 0}, {0.1L, 0.2L}}, inputs(200, huge, -huge)));
  EXPECT_TRUE(
      same_as_one_point_kernels({{0.1L, 0.2L}, {0.3L, 0.5L}}, inputs(200, std::numeric_limits<double>::infinity())));
}

// Points inside the set whose iteration comes back exactly to an earlier
// state: the batch stops them at the same iteration as the one-point kernel
// (the count shows it), in every lane and next to escaping points.
TEST_F(PointBatch, CyclesAreCaughtAtTheSameIteration) {
  const std::vector<BatchPoint> cycles = {{0, 0},     {-1, 0},       {-2, 0},     {-0.1L, 0.1L}, {-0.123L, 0.745L},
                                          {0.25L, 0}, {-1.3107L, 0}, {-0.75L, 0}, {0.01L, 0.01L}};
  for (const std::uint16_t limit : {0, 20, 5000, 65535}) {
    EXPECT_TRUE(same_as_one_point_kernels(cycles, inputs(limit)));
    std::vector<BatchPoint> mixed;
    for (const BatchPoint& c : cycles) {
      mixed.push_back(c);
      mixed.push_back({c.x + 0.9L, c.y + 0.3L});
    }
    EXPECT_TRUE(same_as_one_point_kernels(mixed, inputs(limit, 0.001)));
  }
}

// Three points of different lengths in all six orders, and with a fourth and
// fifth waiting, so that the lanes finish and are refilled in every order.
TEST_F(PointBatch, LanesFinishInEveryOrder) {
  std::vector<BatchPoint> kinds = {{1, 1}, {0.3L, 0.5L}, {-0.74364388703L, 0.13182590420L}, {0, 0}};
  std::sort(kinds.begin(), kinds.end(), [](const BatchPoint& a, const BatchPoint& b) { return a.x < b.x; });
  do {
    for (std::size_t count = 1; count <= kinds.size(); ++count) {
      const std::vector<BatchPoint> points(kinds.begin(), kinds.begin() + static_cast<std::ptrdiff_t>(count));
      EXPECT_TRUE(same_as_one_point_kernels(points, inputs(3000)));
    }
  } while (std::next_permutation(kinds.begin(), kinds.end(),
                                 [](const BatchPoint& a, const BatchPoint& b) { return a.x < b.x; }));
}

// Seeded random points near the set, with random perturbations and limits,
// in batches of 1, 2, 3, 4, 7 and more.
TEST_F(PointBatch, RandomPointsPerturbationsAndLimits) {
  std::mt19937_64 random(14);
  std::uniform_real_distribution<double> re(-2.2, 0.8), im(-1.3, 1.3), tiny(-1.0, 1.0), param(-0.05, 0.05);
  std::uniform_int_distribution<int> limit(0, 2500), size_index(0, 7);
  const std::size_t sizes[] = {1, 2, 3, 4, 7, 16, 64, 250};
  long points_run = 0;
  while (points_run < 40000) {
    const std::size_t count = sizes[size_index(random)];
    // Coordinates with all 64 significand bits in use, as the running sums have them.
    std::vector<BatchPoint> points;
    for (std::size_t i = 0; i < count; ++i) {
      points.push_back({Extended{re(random)} + Extended{tiny(random)} * 1e-17L,
                        Extended{im(random)} + Extended{tiny(random)} * 1e-17L});
    }
    const auto n = static_cast<std::uint16_t>(limit(random));
    const PointInputs in = points_run % 3 == 0 ? inputs(n) : inputs(n, param(random), param(random));
    ASSERT_TRUE(same_as_one_point_kernels(points, in)) << "seeded run after " << points_run << " points";
    points_run += static_cast<long>(count);
  }
}

// Rows of points with one Y, as a pass hands them over (the lanes then hold
// Y on the stack and park a register to run their rare parts): across the
// set and outside it, at limits that some of the points reach, with and
// without a perturbation; each row alone, and all of them in one batch, so
// that lanes move from one row to the next.
TEST_F(PointBatch, PointsOnOneRow) {
  std::vector<BatchPoint> rows;
  for (const Extended y : {0.0L, 0.1000000000000000000542L, -0.6180339887498948482L, 1.05L}) {
    std::vector<BatchPoint> row;
    Extended x = -2.1L;
    for (int i = 0; i < 96; ++i, x += 0.0281234567890123456789L) row.push_back({x, y});
    for (const std::uint16_t limit : {30, 200, 3000}) {
      EXPECT_TRUE(same_as_one_point_kernels(row, inputs(limit))) << "Y " << to_double(y);
      EXPECT_TRUE(same_as_one_point_kernels(row, inputs(limit, 0.015, -0.0075))) << "Y " << to_double(y);
    }
    rows.insert(rows.end(), row.begin(), row.end());
  }
  for (const std::uint16_t limit : {30, 3000}) EXPECT_TRUE(same_as_one_point_kernels(rows, inputs(limit)));
}

// A boundary row deep in, as a renderer hands it over: long escapes and
// cycles side by side, at a high limit.
TEST_F(PointBatch, DeepBoundaryRowAtAHighLimit) {
  std::vector<BatchPoint> row;
  Extended x = -0.743643887037151L - 1e-10L;
  for (int i = 0; i < 160; ++i, x += 1.25e-12L) row.push_back({x, 0.131825904205330L});
  EXPECT_TRUE(same_as_one_point_kernels(row, inputs(20000)));
}

TEST_F(PointBatch, AnEmptyBatchDoesNothingAndTooFewOutcomesAreRefused) {
  point_outcomes(inputs(100), {}, {});
  const std::vector<BatchPoint> points = {{0, 0}, {1, 1}};
  PointOutcome outcome{7, 7};
  EXPECT_THROW(point_outcomes(inputs(100), points, std::span<PointOutcome>(&outcome, 1)), std::length_error);
  EXPECT_EQ(outcome.counter, 7);
  EXPECT_EQ(outcome.performed, 7);
}

// The program's coprocessor settings: 64-bit significand, round to nearest.
// And the kernel leaves the register stack as it found it: all empty.
TEST_F(PointBatch, ExtendedPrecisionAndAnEmptyStackAfterwards) {
  std::uint16_t control = 0;
  asm volatile("fnstcw %0" : "=m"(control));
  EXPECT_EQ((control >> 8) & 3, 3) << "precision control";
  EXPECT_EQ((control >> 10) & 3, 0) << "rounding control";
  std::vector<BatchPoint> points = {{0.3L, 0.5L}, {0, 0}, {1, 1}, {-0.75L, 0.1L}, {0.1L, 0.2L}};
  batch(points, inputs(500));
  struct {
    std::uint32_t control, status, tags, rest[4];
  } environment{};
  asm volatile("fnstenv %0\n\tfldenv %0" : "+m"(environment));
  EXPECT_EQ(environment.tags & 0xFFFF, 0xFFFFu) << "registers left in use";
  EXPECT_EQ((environment.status >> 11) & 7, 0u) << "stack top moved";
  EXPECT_EQ(environment.status & 0x41, 0u) << "stack fault or invalid operation";
}

}  // namespace

// The batch kernel against the one-point kernel: every point's colour and the
// batch's count of iterations must be exactly those of iterate_point and
// iterate_point_counted, whatever the points, their order, the batch size and
// the limit, with the arithmetic traps as the program sets them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "arith/faults.h"
#include "render/point_batch.h"
#include "render/render.h"

namespace {

struct Expected {
  std::vector<std::uint8_t> colours;
  long long performed = 0;
};

Expected one_point_kernel(const std::vector<BatchPoint>& points, BatchPerturbation p, std::uint16_t iterations) {
  view_state = ViewState{};
  view_state.param_re = p.re;
  view_state.param_im = p.im;
  Expected e;
  for (const BatchPoint& point : points) {
    e.colours.push_back(iterate_point(point.x, point.y, iterations));
    long long performed = 0;
    const std::uint8_t fast = iterate_point_counted(point.x, point.y, iterations, performed);
    EXPECT_EQ(fast, e.colours.back()) << "the references disagree";
    e.performed += performed;
  }
  return e;
}

::testing::AssertionResult same_as_one_point_kernel(const std::vector<BatchPoint>& points, BatchPerturbation p,
                                                    std::uint16_t iterations) {
  const Expected expected = one_point_kernel(points, p, iterations);
  std::vector<std::uint8_t> colours(points.size(), 0xAA);
  long long performed = 0;
  iterate_points(points, p, iterations, colours, performed);
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (colours[i] != expected.colours[i]) {
      return ::testing::AssertionFailure()
             << "point " << i << " of " << points.size() << " (" << static_cast<double>(points[i].x) << ", "
             << static_cast<double>(points[i].y) << ") at limit " << iterations << ": colour " << int{colours[i]}
             << ", expected " << int{expected.colours[i]};
    }
  }
  if (performed != expected.performed) {
    return ::testing::AssertionFailure() << "performed " << performed << ", expected " << expected.performed
                                         << " at limit " << iterations;
  }
  return ::testing::AssertionSuccess();
}

// The batches run with the invalid, division-by-zero and overflow traps
// unmasked, as in the program: any such fault ends the test binary.
class PointBatch : public ::testing::Test {
 protected:
  void SetUp() override { enable_arithmetic_traps(); }
  void TearDown() override {
    disable_arithmetic_traps();
    view_state = ViewState{};
  }
};

// The iteration of z0 = c + p: (1, 0) gives z1 = (3, 0) at c = (2, 0),
// p = (-1, 0); (1, 1) gives z1 = (0, 3) at c = (0, 1), p = (1, 0). Both sums
// are exactly 9, which escapes.
TEST_F(PointBatch, SumExactlyNineEscapesInEveryLane) {
  const std::vector<BatchPoint> fillers = {{-0.1L, 0.1L}, {0.3L, 0.5L}, {-1.0L, 0.0L}, {0.26L, 0.0L}};
  const struct {
    BatchPoint point;
    BatchPerturbation p;
  } nines[] = {{{2, 0}, {-1, 0}}, {{0, 1}, {1, 0}}};
  for (const auto& nine : nines) {
    for (std::size_t position = 0; position <= fillers.size(); ++position) {
      std::vector<BatchPoint> points = fillers;
      points.insert(points.begin() + static_cast<std::ptrdiff_t>(position), nine.point);
      EXPECT_TRUE(same_as_one_point_kernel(points, nine.p, 100));
      std::vector<std::uint8_t> colours(points.size());
      long long performed = 0;
      iterate_points(points, nine.p, 100, colours, performed);
      EXPECT_EQ(colours[position], 99) << "escapes at the first iteration";
    }
  }
}

// Limits 0 (65535 iterations), 1 (none), 2 (one) and small ones, on points
// that escape early and late, that cycle, and that are left at the limit.
TEST_F(PointBatch, SmallAndWrappingLimits) {
  const std::vector<BatchPoint> points = {{0, 0},   {-1, 0}, {-2, 0},       {2, 2},       {0.25L, 0},
                                          {-0.75L, 0.1L}, {0.3L, 0.5L}, {-0.1L, 0.65L}, {1, 1}};
  for (const std::uint16_t limit : {0, 1, 2, 3, 16, 17, 18, 19, 20, 255, 256, 257}) {
    EXPECT_TRUE(same_as_one_point_kernel(points, {}, limit));
    EXPECT_TRUE(same_as_one_point_kernel(points, {0.01, -0.02}, limit));
  }
}

// Points whose colour is 1 escape at the last iteration the limit allows.
TEST_F(PointBatch, EscapeAtTheLastIteration) {
  for (const std::uint16_t limit : {2, 17, 18, 100, 1000}) {
    view_state = ViewState{};
    std::vector<BatchPoint> last;
    // Above the neck of the set at -0.75 a point escapes after about pi / y iterations.
    const Extended middle = 3.14159265L / limit;
    for (int i = 0; i < 4000 && last.size() < 5; ++i) {
      const BatchPoint point{-0.75L, middle * (0.5L + i / 4000.0L)};
      if (iterate_point(point.x, point.y, limit) == 1) last.push_back(point);
    }
    ASSERT_FALSE(last.empty()) << limit;
    EXPECT_TRUE(same_as_one_point_kernel(last, {}, limit)) << limit;
  }
}

// Not-a-number, infinite and huge coordinates or perturbations count as not
// escaped (or escape) exactly as in the one-point kernel. Not-a-number points
// raise nothing with the traps on; infinities and huge values are invalid or
// overflow there, so they are compared with the traps masked.
TEST_F(PointBatch, PointsThatAreNotNumbers) {
  const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
  const std::vector<BatchPoint> points = {{nan, 0}, {0.1L, 0.2L}, {0, nan}, {-1.5L, 0.0L}, {nan, nan}, {0.3L, 0.5L}};
  EXPECT_TRUE(same_as_one_point_kernel(points, {}, 200));
  EXPECT_TRUE(same_as_one_point_kernel({{0.1L, 0.2L}, {0.3L, 0.5L}}, {std::nan(""), 0}, 200));

  disable_arithmetic_traps();
  const Extended inf = std::numeric_limits<Extended>::infinity();
  const std::vector<BatchPoint> extreme = {{inf, 0}, {0.1L, 0.2L}, {-inf, 1}, {0, inf}, {1e2000L, 0},
                                           {-1e1300L, 1e1300L}, {1e300L, -1e300L}, {0.3L, 0.5L}};
  EXPECT_TRUE(same_as_one_point_kernel(extreme, {}, 200));
  const double huge = std::numeric_limits<double>::max();
  EXPECT_TRUE(same_as_one_point_kernel({{huge, huge}, {-huge, 0}, {0.1L, 0.2L}}, {huge, -huge}, 200));
  EXPECT_TRUE(same_as_one_point_kernel({{0.1L, 0.2L}, {0.3L, 0.5L}}, {std::numeric_limits<double>::infinity(), 0}, 200));
}

// Points inside the set whose iteration comes back exactly to an earlier
// state: the batch stops them at the same iteration as the one-point kernel
// (the count shows it), in every lane and next to escaping points.
TEST_F(PointBatch, CyclesAreCaughtAtTheSameIteration) {
  const std::vector<BatchPoint> cycles = {{0, 0}, {-1, 0}, {-2, 0}, {-0.1L, 0.1L}, {-0.123L, 0.745L},
                                          {0.25L, 0}, {-1.3107L, 0}, {-0.75L, 0}, {0.01L, 0.01L}};
  for (const std::uint16_t limit : {0, 20, 5000, 65535}) {
    EXPECT_TRUE(same_as_one_point_kernel(cycles, {}, limit));
    std::vector<BatchPoint> mixed;
    for (const BatchPoint& c : cycles) {
      mixed.push_back(c);
      mixed.push_back({c.x + 0.9L, c.y + 0.3L});
    }
    EXPECT_TRUE(same_as_one_point_kernel(mixed, {0.001, 0.0}, limit));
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
      EXPECT_TRUE(same_as_one_point_kernel(points, {}, 3000));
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
    const BatchPerturbation p = points_run % 3 == 0 ? BatchPerturbation{} : BatchPerturbation{param(random), param(random)};
    const auto n = static_cast<std::uint16_t>(limit(random));
    ASSERT_TRUE(same_as_one_point_kernel(points, p, n)) << "seeded run after " << points_run << " points";
    points_run += static_cast<long>(count);
  }
}

// A boundary row deep in, as a renderer hands it over: long escapes and
// cycles side by side, at a high limit.
TEST_F(PointBatch, DeepBoundaryRowAtAHighLimit) {
  std::vector<BatchPoint> row;
  Extended x = -0.743643887037151L - 1e-10L;
  for (int i = 0; i < 160; ++i, x += 1.25e-12L) row.push_back({x, 0.131825904205330L});
  EXPECT_TRUE(same_as_one_point_kernel(row, {}, 20000));
}

TEST_F(PointBatch, AnEmptyBatchDoesNothingAndTooFewColoursAreRefused) {
  long long performed = 0;
  iterate_points({}, {}, 100, {}, performed);
  EXPECT_EQ(performed, 0);
  const std::vector<BatchPoint> points = {{0, 0}, {1, 1}};
  std::uint8_t colour = 7;
  EXPECT_THROW(iterate_points(points, {}, 100, std::span<std::uint8_t>(&colour, 1), performed), std::length_error);
  EXPECT_EQ(colour, 7);
}

// The program's coprocessor settings: 64-bit significand, round to nearest.
// And the kernel leaves the register stack as it found it: all empty.
TEST_F(PointBatch, ExtendedPrecisionAndAnEmptyStackAfterwards) {
  std::uint16_t control = 0;
  asm volatile("fnstcw %0" : "=m"(control));
  EXPECT_EQ((control >> 8) & 3, 3) << "precision control";
  EXPECT_EQ((control >> 10) & 3, 0) << "rounding control";
  std::vector<BatchPoint> points = {{0.3L, 0.5L}, {0, 0}, {1, 1}, {-0.75L, 0.1L}, {0.1L, 0.2L}};
  std::vector<std::uint8_t> colours(points.size());
  long long performed = 0;
  iterate_points(points, {}, 500, colours, performed);
  struct {
    std::uint32_t control, status, tags, rest[4];
  } environment{};
  asm volatile("fnstenv %0\n\tfldenv %0" : "+m"(environment));
  EXPECT_EQ(environment.tags & 0xFFFF, 0xFFFFu) << "registers left in use";
  EXPECT_EQ((environment.status >> 11) & 7, 0u) << "stack top moved";
  EXPECT_EQ(environment.status & 0x41, 0u) << "stack fault or invalid operation";
}

}  // namespace

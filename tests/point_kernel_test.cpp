// The point iteration: the plain colouring of one point, which defines every
// pixel, and the kernel that every renderer calls, which ends points caught in
// a cycle early and must give the same colour everywhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>

#include "arith/faults.h"
#include "explore/render.h"
#include "fresh_state.h"

namespace {

// --- the plain iteration --------------------------------------------------------

struct PointCase {
  const char* what;
  double x, y, param_re;
  std::uint16_t limit;
  std::uint8_t colour;
};

// Worked values: the orbits by hand, or (0.25452) by an exact decimal
// iteration, which escapes first at k = 44 with |z|^2 2.87 then 9.73.
const PointCase POINT_CASES[] = {
    {"origin never escapes", 0.0, 0.0, 0.0, 50, 0},
    {"c = 1 escapes at k = 2", 1.0, 0.0, 0.0, 50, 48},
    {"c = 0.5 escapes at k = 4", 0.5, 0.0, 0.0, 50, 46},
    {"|z1|^2 exactly 9 escapes", -3.0, 0.0, 3.0, 50, 49},
    {"the starting value is never tested", 0.0, 0.0, 3.0, 50, 49},
    {"limit 1 performs no iteration", 3.0, 0.0, 0.0, 1, 0},
    {"limit 2: z1 escapes", 3.0, 0.0, 0.0, 2, 1},
    {"limit 2: z1 does not escape", 1.0, 0.0, 0.0, 2, 0},
    {"limit 0 behaves as 65536", 1.0, 0.0, 0.0, 0, 254},
    {"limit 300 wraps modulo 256", 1.0, 0.0, 0.0, 300, 42},
    {"escape at k = 44 under limit 300 is colour 0", 0.25452, 0.0, 0.0, 300, 0},
    {"escape at k = 44 under limit 50", 0.25452, 0.0, 0.0, 50, 6},
};

TEST(IteratePoint, WorkedColours) {
  for (const auto& c : POINT_CASES) {
    start_fresh();
    view_state.param_re = c.param_re;
    EXPECT_EQ(iterate_point(c.x, c.y, c.limit), c.colour) << c.what;
  }
}

TEST(IteratePoint, NotANumberCountsAsNotEscapedAndRaisesNothing) {
  start_fresh();
  EXPECT_EQ(iterate_point(std::numeric_limits<Extended>::quiet_NaN(), 0.0, 50), 0);
  EXPECT_EXIT(
      {
        enable_arithmetic_traps();
        std::exit(iterate_point(0.0, std::numeric_limits<Extended>::quiet_NaN(), 50) == 0 ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

// --- the kernel that ends cycling points early -------------------------------

struct View {
  double center_x, center_y, half_width, half_height;
};

constexpr View DEEP_VIEW{-0.743643887037151, 0.131825904205330, -1e-10, -0.75e-10};
constexpr View NEAR_DOUBLE_LIMIT{-0.743643887037151, 0.131825904205330, -4e-14, -3e-14};
constexpr View SEAHORSE{-0.7453, 0.1127, -0.003, -0.00225};

// The kernel with the perturbation of view_state, as the renderer calls it.
std::uint8_t kernel(Extended x, Extended y, std::uint16_t limit) { return point_colour(point_inputs(limit), x, y); }

// The worked values: colours both kernels must give.
TEST(PointKernel, WorkedValues) {
  struct {
    double x, y, param_re;
    std::uint16_t limit;
    std::uint8_t colour;
  } cases[] = {
      {0.0, 0.0, 0.0, 50, 0},  {1.0, 0.0, 0.0, 50, 48},    {0.5, 0.0, 0.0, 50, 46},  {-3.0, 0.0, 3.0, 50, 49},
      {0.0, 0.0, 3.0, 50, 49}, {1.0, 0.0, 0.0, 0, 254},    {1.0, 0.0, 0.0, 300, 42}, {1.0, 0.0, 0.0, 1, 0},
      {0.0, 0.0, 0.0, 0, 0},   {-1.0, 0.0, 0.0, 65535, 0},
  };
  for (const auto& c : cases) {
    // The kernel takes the perturbation it is given, whatever view_state holds.
    view_state = ViewState{};
    view_state.param_re = 0.125 - c.param_re;
    EXPECT_EQ(point_colour(PointInputs{c.param_re, 0.0, c.limit}, c.x, c.y), c.colour)
        << c.x << " " << c.param_re << " " << c.limit;
    view_state.param_re = c.param_re;
    EXPECT_EQ(iterate_point(c.x, c.y, c.limit), c.colour) << c.x << " " << c.param_re << " " << c.limit;
  }
}

// Many points, most of them close to the boundary, where a count depends on
// the last bit and where non-escaping points take long to settle: the fast
// kernel gives exactly iterate_point's colour.
TEST(PointKernel, AgreesWithTheIterationEverywhere) {
  view_state = ViewState{};
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  struct Region {
    View view;
    int samples;
    std::uint16_t limit;
  };
  const Region regions[] = {
      {{-0.6, 0.0, 1.6, 1.3}, 3000, 500},          // the whole set
      {DEEP_VIEW, 300, 20000},                     // boundary, deep
      {NEAR_DOUBLE_LIMIT, 200, 20000},             // the double's limit
      {{-0.75, 0.0, 1e-3, 1e-3}, 200, 20000},      // the slow neck at -0.75
      {{0.25, 0.0, 1e-3, 1e-4}, 200, 20000},       // the cusp
      {{-1.401155, 0.0, 1e-5, 1e-7}, 100, 20000},  // the real axis' accumulation point
      {SEAHORSE, 300, 3000},
  };
  int escaped = 0, stayed = 0;
  for (const Region& r : regions) {
    for (int n = 0; n < r.samples; ++n) {
      const Extended x = Extended{r.view.center_x} + Extended{r.view.half_width} * unit(random);
      const Extended y = Extended{r.view.center_y} + Extended{r.view.half_height} * unit(random);
      const std::uint8_t expected = iterate_point(x, y, r.limit);
      ASSERT_EQ(kernel(x, y, r.limit), expected) << to_double(x) << " " << to_double(y);
      (expected == 0 ? stayed : escaped) += 1;
    }
  }
  // Both kinds were tried in numbers.
  EXPECT_GT(escaped, 1000);
  EXPECT_GT(stayed, 500);
}

TEST(PointKernel, AgreesAtEveryLimitAndWithAPerturbation) {
  view_state = ViewState{};
  view_state.param_re = 0.01;
  view_state.param_im = -0.02;
  const std::uint16_t limits[] = {0, 1, 2, 3, 255, 256, 257, 1000};
  for (std::uint16_t limit : limits) {
    for (int i = 0; i <= 60; ++i) {
      for (int j = 0; j <= 40; ++j) {
        const Extended x = -2.1 + i * 0.045;
        const Extended y = -1.2 + j * 0.06;
        ASSERT_EQ(kernel(x, y, limit), iterate_point(x, y, limit)) << i << " " << j << " " << limit;
      }
    }
  }
}

TEST(PointKernel, NotANumberRaisesNothingWithTrapsOn) {
  view_state = ViewState{};
  EXPECT_EXIT(
      {
        enable_arithmetic_traps();
        const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
        std::exit(kernel(0.0, nan, 50) == 0 && kernel(nan, 0.0, 50) == 0 ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

TEST(PointKernel, PointsThatAreNotNumbersRunToTheLimit) {
  view_state = ViewState{};
  const Extended inf = std::numeric_limits<Extended>::infinity();
  const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
  const Extended points[][2] = {{nan, 0}, {0, nan}, {inf, 0}, {-inf, 1}, {0, inf}};
  for (const auto& p : points) {
    EXPECT_EQ(kernel(p[0], p[1], 100), iterate_point(p[0], p[1], 100));
    EXPECT_EQ(kernel(p[0], p[1], 100), 0);
  }
}

}  // namespace

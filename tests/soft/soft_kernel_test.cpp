// The one-point kernel on the software extended format gives the x87
// kernel's outcome for every point: its counter and its performed
// iterations, and its fault where the iteration overflows. The reference is
// the kernel on long double, the x87's format, whatever Extended is.
#include <gtest/gtest.h>

#include <random>

#include "kernel/point_kernel.h"
#include "x87_reference.h"

namespace {

SoftExtended soft_of(long double x) { return soft::from_bits(x87::to_bits(x)); }

TEST(SoftKernel, OutcomesAreTheX87Kernels) {
  std::mt19937_64 rng(22);
  std::uniform_real_distribution<double> re(-2.2, 0.8), im(-1.3, 1.3), perturbation(-0.05, 0.05);
  const std::uint16_t limits[] = {0, 1, 2, 3, 17, 18, 50, 256, 1000, 5000};
  int differing = 0;
#if defined(ZOOMREEL_SANITIZED)
  constexpr int POINTS = 5000;
#else
  constexpr int POINTS = 60000;
#endif
  for (int n = 0; n < POINTS; ++n) {
    const PointInputs in{n % 3 == 0 ? perturbation(rng) : 0.0, n % 5 == 0 ? perturbation(rng) : 0.0,
                         limits[n % std::size(limits)]};
    // Coordinates in the extended format, as the renderers' running sums are.
    const long double x = static_cast<long double>(re(rng)) + im(rng) * 1e-19L, y = im(rng);
    const PointOutcome want = point_outcome<long double>(in, x, y);
    const PointOutcome got = point_outcome<SoftExtended>(in, soft_of(x), soft_of(y));
    const bool plain_differs =
        plain_point_colour<long double>(in, x, y) != plain_point_colour<SoftExtended>(in, soft_of(x), soft_of(y));
    if ((got.counter != want.counter || got.performed != want.performed || plain_differs) && ++differing <= 10) {
      ADD_FAILURE() << "point " << static_cast<double>(x) << ", " << static_cast<double>(y) << " limit " << in.limit;
    }
  }
  EXPECT_EQ(differing, 0);
}

// Points whose |z|^2 is exactly 9 at some iteration escape there (only
// reaching 9 counts), and one just below does not.
TEST(SoftKernel, ASumOfExactlyNineEscapes) {
  const PointInputs in{0, 0, 100};
  for (const long double x : {3.0L, -3.0L, 1.0L + 0x1p-62L, 2.0L, -2.0L}) {
    for (const long double y : {0.0L, -0.0L}) {
      EXPECT_EQ(point_outcome<long double>(in, x, y).counter,
                point_outcome<SoftExtended>(in, soft_of(x), soft_of(y)).counter)
          << static_cast<double>(x);
    }
  }
}

TEST(SoftKernel, AnOverflowingIterationIsTheOverflowFault) {
  const PointInputs in{0, 0, 50};
  // As the program runs it: with the faults unmasked.
  EXPECT_EXIT(
      {
        enable_arithmetic_traps();
        point_outcome<SoftExtended>(in,
                                    SoftExtended{1e300} * SoftExtended{1e300} * SoftExtended{1e300} *
                                        SoftExtended{1e300} * SoftExtended{1e300} * SoftExtended{1e300} *
                                        SoftExtended{1e300} * SoftExtended{1e300},
                                    SoftExtended{0});
      },
      testing::ExitedWithCode(1), "^Floating point error: Overflow\\.\n$");
}

}  // namespace

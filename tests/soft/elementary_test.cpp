// The project's exp, log, expm1 and hypot: close to the C library's on the
// x87 (an independent computation of the same functions), and the same bits
// on SoftExtended as on the x87's long double, so that every machine gets
// the same in-between views.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "arith/elementary.h"
#include "x87_reference.h"

namespace {

// Carries the value over by its bit pattern, so both types start from the same number with no
// rounding on the way.
SoftExtended soft_of(long double x) { return soft::from_bits(x87::to_bits(x)); }

// The distance in units of the last place of the 64-bit significand.
double ulps(long double got, long double want) {
  // Must come first: equal infinities would subtract to NaN, and a want of 0 has no exponent to
  // build a unit from.
  if (got == want) return 0;
  // The last of 64 significand bits lies 63 places below the leading one: for a want of 1.0 the
  // unit is 2^-63, for 3.0 it is 2^-62.
  const long double unit = std::ldexp(1.0L, std::ilogb(want) - 63);
  return static_cast<double>(std::fabs(got - want) / unit);
}

struct Function {
  const char* name;
  long double (*project)(long double);
  SoftExtended (*soft)(SoftExtended);
  long double (*library)(long double);
  long double low, high;  // the arguments tried, uniform in between
};

// The narrow rows are needed because uniform draws over the wide ones rarely land there: of 20000
// draws from -11000 to 11000, about 4 fall within 2 of zero.
const Function FUNCTIONS[] = {
    {"exp", extended_exp<long double>, extended_exp<SoftExtended>, [](long double x) { return expl(x); }, -11000,
     11000},
    {"exp near 0", extended_exp<long double>, extended_exp<SoftExtended>, [](long double x) { return expl(x); }, -2, 2},
    {"expm1", extended_expm1<long double>, extended_expm1<SoftExtended>, [](long double x) { return expm1l(x); }, -50,
     50},
    {"expm1 near 0", extended_expm1<long double>, extended_expm1<SoftExtended>, [](long double x) { return expm1l(x); },
     -1, 1},
    {"log", extended_log<long double>, extended_log<SoftExtended>, [](long double x) { return logl(x); }, 1e-300,
     1e300},
    {"log near 1", extended_log<long double>, extended_log<SoftExtended>, [](long double x) { return logl(x); }, 0.5,
     2},
};

TEST(Elementary, CloseToTheLibraryAndTheSameOnTheSoftType) {
  std::mt19937_64 rng(42);
  for (const Function& f : FUNCTIONS) {
    double worst = 0;
    int differing = 0;
    for (int n = 0; n < 20000; ++n) {
      // 53 random bits over 2^53 give a u from 0 up to but not including 1.
      const long double u = static_cast<long double>(rng() >> 11) / 9007199254740992.0L;
      long double x = f.low + (f.high - f.low) * u;
      // Spreads this row evenly over the exponents; drawn linearly, about 99.9% of the arguments
      // would exceed 1e297. The exact name match leaves "log near 1" linear.
      if (std::string(f.name) == "log") x = std::exp(std::log(f.low) + (std::log(f.high) - std::log(f.low)) * u);
      const long double got = f.project(x);
      worst = std::max(worst, ulps(got, f.library(x)));
      // Adds 1 for each argument whose two results differ in any bit.
      differing += x87::to_bits(got) != soft::to_bits(f.soft(soft_of(x)));
    }
    EXPECT_LT(worst, 4) << f.name;
    std::printf("%s: at most %.2f units in the last place from the library's\n", f.name, worst);
    EXPECT_EQ(differing, 0) << f.name;
  }
}

TEST(Elementary, HypotIsCloseAndNeverOverflowsOnDoubles) {
  std::mt19937_64 rng(7);
  double worst = 0;
  int differing = 0;
  for (int n = 0; n < 20000; ++n) {
    // Raw random bits reach every exponent and both signs, subnormals included; the patterns that
    // are infinities or NaNs are skipped below.
    std::uint64_t words[2] = {rng(), rng()};
    double d[2];
    std::memcpy(d, words, sizeof d);
    if (!std::isfinite(d[0]) || !std::isfinite(d[1])) continue;
    // The explicit type widens the doubles first, so even 1e308 squared, 1e616, is within the x87
    // range.
    const long double got = extended_hypot<long double>(d[0], d[1]);
    worst = std::max(worst, ulps(got, hypotl(d[0], d[1])));
    differing += x87::to_bits(got) != soft::to_bits(extended_hypot(SoftExtended{d[0]}, SoftExtended{d[1]}));
  }
  EXPECT_LT(worst, 2);
  std::printf("hypot: at most %.2f units in the last place from the library's\n", worst);
  EXPECT_EQ(differing, 0);
}

TEST(Elementary, ExactWhereTheAnswerIs) {
  EXPECT_EQ(extended_exp(0.0L), 1.0L);
  EXPECT_EQ(extended_expm1(0.0L), 0.0L);
  EXPECT_EQ(extended_log(1.0L), 0.0L);
  EXPECT_EQ(extended_hypot(3.0L, -4.0L), 5.0L);
  EXPECT_EQ(extended_hypot(-0.0L, 0.0L), 0.0L);
  // Doubles at both ends of their range: nothing overflows or underflows.
  EXPECT_LE(ulps(extended_hypot<long double>(1e308, 1e308), hypotl(1e308, 1e308)), 1);
  EXPECT_LE(ulps(extended_hypot<long double>(4e-320, 3e-320), hypotl(4e-320, 3e-320)), 1);
  // An infinite side wins even over a NaN.
  EXPECT_TRUE(std::isinf(extended_hypot(-INFINITY * 1.0L, NAN * 1.0L)));
  // e^-12000 is about 1e-5212, below the smallest long double.
  EXPECT_EQ(extended_exp(-12000.0L), 0.0L);
  // Ties go away from zero, 2.5 to 3 and -2.5 to -3.
  for (const long double x : {0.5L, 1.5L, 2.5L, -2.5L, -0.49999999999999999L, 1e20L, 70000.7L, -3.0L}) {
    EXPECT_EQ(extended_round(x), std::round(x)) << static_cast<double>(x);
    // Comparing bits also checks the sign of zero: -0.49999999999999999 rounds to -0.
    EXPECT_EQ(soft::to_bits(extended_round(soft_of(x))), x87::to_bits(std::round(x))) << static_cast<double>(x);
  }
}

}  // namespace

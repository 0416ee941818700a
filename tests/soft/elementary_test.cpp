// The project's exp, log, expm1 and hypot: close to the C library's on the
// x87 (an independent computation of the same functions), and the same bits
// on SoftExtended as on the x87's long double, so that every machine gets
// the same in-between views.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "arith/elementary.h"
#include "x87_reference.h"

namespace {

// Runs the project's extended-precision templates on long double and on SoftExtended and checks
// them in three ways. Two seeded random tests measure the distance from the C library in last
// places and count results whose bits differ between the two types. A table then fixes the exact
// bits for both types, and the last test covers exact answers and the ends of the range. Random
// arguments pass from long double to SoftExtended as bit patterns, so no conversion can round them
// and any difference comes from the function itself.
SoftExtended soft_of(long double x) { return soft::from_bits(x87::to_bits(x)); }

// The distance in units of the last place of the 64-bit significand.
double ulps(long double got, long double want) {
  // Equal values leave here because a zero has no usable exponent for ilogb, and the difference of
  // two equal infinities would be a NaN.
  if (got == want) return 0;
  // The leading bit weighs 2^ilogb(want) and the last one 63 places less: for want = 8 the unit is
  // 2^-60.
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

// The narrow second rows are needed because the wide ones hardly reach the delicate arguments: of
// 20000 uniform draws from -11000 to 11000, only about four fall between -2 and 2. The limit of
// 11000 keeps exp inside the normal long double range, at about 10^4777 and 10^-4777.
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
      // The top 53 bits of the draw divided by 2^53 give an exact u from 0 up to, but not
      // including, 1.
      const long double u = static_cast<long double>(rng() >> 11) / 9007199254740992.0L;
      long double x = f.low + (f.high - f.low) * u;
      // Only the row named exactly "log" is spread evenly in the exponent, so that u = 0.5 gives
      // about 1. Uniform draws would put some nine in ten arguments above 1e299.
      if (std::string(f.name) == "log") x = std::exp(std::log(f.low) + (std::log(f.high) - std::log(f.low)) * u);
      const long double got = f.project(x);
      worst = std::max(worst, ulps(got, f.library(x)));
      // Comparing bits also tells apart zeros of different sign, which == would not.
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
    // Raw random words read as doubles reach every exponent, both signs and the subnormals. The
    // infinities and NaNs among them are skipped below, so slightly fewer than 20000 pairs may be
    // compared.
    std::uint64_t words[2] = {rng(), rng()};
    double d[2];
    std::memcpy(d, words, sizeof d);
    if (!std::isfinite(d[0]) || !std::isfinite(d[1])) continue;
    const long double got = extended_hypot<long double>(d[0], d[1]);
    worst = std::max(worst, ulps(got, hypotl(d[0], d[1])));
    differing += x87::to_bits(got) != soft::to_bits(extended_hypot(SoftExtended{d[0]}, SoftExtended{d[1]}));
  }
  EXPECT_LT(worst, 2);
  std::printf("hypot: at most %.2f units in the last place from the library's\n", worst);
  EXPECT_EQ(differing, 0);
}

// The functions' bits at chosen arguments, worked out step by step in the
// model of the coprocessor's arithmetic (tests/model/extended_model.py,
// print_elementary; the suite checks this table against it): a change of any
// step, or of any rounding of the x87 or the soft type beneath, moves some
// of them. Arguments are doubles; results are sign and exponent, then the
// 64-bit significand.
struct ElementaryCase {
  const char* function;
  // b is read only for hypot; the other rows leave it 0.
  double a, b;
  const char* bits;
};
// The first row reads as follows: exponent field 4000 is one above the bias 3FFF, and the
// significand is about 1.359, so the value is 2 * 1.359 = 2.718. A negative result has the top bit
// set as well, as in C000.
const ElementaryCase ELEMENTARY_CASES[] = {
    {"exp", 0x1.0000000000000p+0, 0, "4000:ADF85458A2BB4A9A"},
    {"exp", -0x1.0000000000000p+0, 0, "3FFD:BC5AB1B16779BE36"},
    {"exp", 0x1.0000000000000p-1, 0, "3FFF:D3094C70F034DE4C"},
    {"exp", 0x1.5800000000000p+3, 0, "400E:B6260748BAEC732E"},
    {"exp", -0x1.5e10000000000p+9, 0, "3C0C:F467E021030B56AE"},
    {"exp", 0x1.57c0000000000p+13, 0, "7DFC:C838961A26B2ADDA"},
    {"exp", -0x1.57c0000000000p+13, 0, "0201:A3A8BC537A427C0F"},
    {"exp", 0x1.b7cdfd9d7bdbbp-34, 0, "3FFF:8000000036F9BFB4"},
    {"exp", 0x1.62e42fefa39efp-2, 0, "3FFF:B504F333F9DE63ED"},
    {"exp", -0x1.62e42fefa39efp-2, 0, "3FFE:B504F333F9DE651C"},
    {"expm1", 0x1.4f8b588e368f1p-17, 0, "3FEE:A7C5E340E6FDAE88"},
    {"expm1", -0x1.3333333333333p-2, 0, "BFFD:84B37963C83FB043"},
    {"expm1", 0x1.8000000000000p+0, 0, "4000:DED3FE64FC54157E"},
    {"expm1", -0x1.4000000000000p+4, 0, "BFFE:FFFFFFF725BCD506"},
    {"expm1", 0x1.ff33333333333p+5, 0, "405B:91D64684B01D0BAD"},
    {"expm1", 0x1.1800000000000p+6, 0, "4063:FDFE90CE21D82398"},
    {"expm1", -0x1.0000000000000p+0, 0, "BFFE:A1D2A7274C4320E6"},
    {"expm1", -0x1.0200000000000p+6, 0, "BFFF:8000000000000000"},
    {"log", 0x1.0000000000000p+1, 0, "3FFE:B17217F7D1CF79AC"},
    {"log", 0x1.999999999999ap-4, 0, "C000:935D8DDDAAA8AB17"},
    {"log", 0x1.7e43c8800759cp+996, 0, "4008:ACB1A23FC3FDA9AC"},
    {"log", 0x1.56e1fc2f8f359p-997, 0, "C008:ACB1A23FC3FDA9AA"},
    {"log", 0x1.0000000001000p+0, 0, "3FD6:FFFFFFFFFF800000"},
    {"log", 0x1.6a09e667f3bcdp+0, 0, "3FFD:B17217F7D1CF8386"},
    {"log", 0x1.6a09e667f3bcep+0, 0, "3FFD:B17217F7D1CF9A26"},
    {"log", 0x1.8000000000000p+1, 0, "3FFF:8C9F53D5681854BB"},
    {"log", 0x1.8000000000000p-1, 0, "BFFD:934B1089A6DC93C2"},
    {"hypot", 0x1.8000000000000p+1, 0x1.2000000000000p+2, "4001:AD11039A481BB446"},
    {"hypot", 0x1.1ccf385ebc8a0p+1023, 0x1.c7b1f3cac7433p+1019, "43FE:8F1D6F49A50A5711"},
    {"hypot", 0x0.0000000001fa0p-1022, 0x0.00000000017b8p-1022, "3BDA:9E20000000000000"},
    {"hypot", -0x1.999999999999ap-4, 0x1.79ca10c924223p-67, "3FFB:CCCCCCCCCCCCD000"},
    {"hypot", 0x1.4000000000000p+2, 0x1.4000000000000p+2, "4001:E2463000F855FDA5"},
    {"hypot", 0x1.0000000000000p+0, 0x1.0000000000000p-40, "3FFF:8000000000000000"},
};

template <class T>
T elementary_of(const ElementaryCase& c) {
  // Any name not matched below is taken as hypot, so a new function in the table needs its own
  // branch here.
  const std::string name = c.function;
  if (name == "exp") return extended_exp(T{c.a});
  if (name == "expm1") return extended_expm1(T{c.a});
  if (name == "log") return extended_log(T{c.a});
  return extended_hypot(T{c.a}, T{c.b});
}

std::string bits_text(ExtendedBits b) {
  char buffer[40];
  // Zero padding and fixed width make equal text mean equal bits; the 21 characters and the
  // terminator fit the buffer.
  std::snprintf(buffer, sizeof buffer, "%04X:%016llX", b.sign_exponent, static_cast<unsigned long long>(b.significand));
  return buffer;
}

TEST(Elementary, TheModelsBitsOnTheX87AndOnTheSoftType) {
  for (const ElementaryCase& c : ELEMENTARY_CASES) {
    EXPECT_EQ(bits_text(x87::to_bits(elementary_of<long double>(c))), c.bits) << c.function << "(" << c.a << ")";
    EXPECT_EQ(bits_text(soft::to_bits(elementary_of<SoftExtended>(c))), c.bits) << c.function << "(" << c.a << ")";
  }
}

TEST(Elementary, ExactWhereTheAnswerIs) {
  EXPECT_EQ(extended_exp(0.0L), 1.0L);
  EXPECT_EQ(extended_expm1(0.0L), 0.0L);
  EXPECT_EQ(extended_log(1.0L), 0.0L);
  EXPECT_EQ(extended_hypot(3.0L, -4.0L), 5.0L);
  // == treats both zeros as equal, so the sign of this result is left open.
  EXPECT_EQ(extended_hypot(-0.0L, 0.0L), 0.0L);
  // Doubles at both ends of their range: nothing overflows or underflows.
  EXPECT_LE(ulps(extended_hypot<long double>(1e308, 1e308), hypotl(1e308, 1e308)), 1);
  EXPECT_LE(ulps(extended_hypot<long double>(4e-320, 3e-320), hypotl(4e-320, 3e-320)), 1);
  // An infinite operand wins even over a NaN.
  EXPECT_TRUE(std::isinf(extended_hypot(-INFINITY * 1.0L, NAN * 1.0L)));
  // e^-12000 is about 10^-5211, below even the smallest subnormal, near 10^-4951, so the result is
  // zero.
  EXPECT_EQ(extended_exp(-12000.0L), 0.0L);
  // Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3. The value just short of -0.5 needs
  // its L suffix, since as a double it would become -0.5 itself. 1e20 is whole already but too
  // large for a 64-bit integer.
  for (const long double x : {0.5L, 1.5L, 2.5L, -2.5L, -0.49999999999999999L, 1e20L, 70000.7L, -3.0L}) {
    EXPECT_EQ(extended_round(x), std::round(x)) << static_cast<double>(x);
    // Unlike the line above, this also checks the sign of zero: -0.49999999999999999L must round
    // to -0.
    EXPECT_EQ(soft::to_bits(extended_round(soft_of(x))), x87::to_bits(std::round(x))) << static_cast<double>(x);
  }
}

}  // namespace

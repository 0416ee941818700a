/*
 * Checks that an arithmetic fault ends the process with status 1 and one line on standard error.
 * Each faulting statement runs in a death-test child, so neither the exit nor the traps it enables
 * reach the test process. The conversion cases run in the test process itself, as they expect
 * plain results.
 */
#include <gtest/gtest.h>

#include "arith/extended.h"

namespace {

using testing::ExitedWithCode;

TEST(ArithmeticFault, LimitWithoutAnIntegerValueIsADomainError) {
  EXPECT_EXIT(to_iteration_count(1e300), ExitedWithCode(1), "^Floating point error: Domain\\.\n$");
  EXPECT_EXIT(to_iteration_count(std::numeric_limits<double>::quiet_NaN()), ExitedWithCode(1),
              "^Floating point error: Domain\\.\n$");
}

TEST(ArithmeticFault, StoringABeyondDoubleResultOverflows) {
  // 1.7e308 / 0.9 is about 1.89e308, past the largest double (about 1.798e308), so the fault comes
  // from narrowing the quotient.
  EXPECT_EXIT(
      {
        enable_arithmetic_traps();
        volatile double wide = 1.7e308;
        volatile double stored = to_double(Extended{wide} / 0.9);  // a zoom out past the range
        (void)stored;
      },
      ExitedWithCode(1), "^Floating point error: Overflow\\.\n$");
}

TEST(ArithmeticFault, DivisionByZeroIsReported) {
  EXPECT_EXIT(
      {
        enable_arithmetic_traps();
        volatile double zero = 0.0;
        volatile double quotient = to_double(Extended{1.0} / zero);
        (void)quotient;
      },
      ExitedWithCode(1), "^Floating point error: Divide by 0\\.\n$");
}

TEST(Conversion, TruncatesTowardZeroAndKeepsTheLowSixteenBits) {
  const struct {
    long double value;
    std::uint16_t bits;
  } cases[] = {{70000.7L, 4464}, {50.7L, 50}, {-0.5L, 0}, {-1.5L, 65535}, {65535.9L, 65535}, {65536.0L, 0}};
  for (const auto& c : cases) EXPECT_EQ(to_low16(c.value), c.bits) << static_cast<double>(c.value);
}

}  // namespace

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "arith/portable.h"
#include "arith/traps.h"

namespace {

std::string by_to_chars(double value) {
  char text[40];
  // to_chars writes no terminating null, so the string's end is taken from result.ptr.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// The printf form stands in for std::to_chars where a library lacks it: the
// two must agree on every double, in digits and in layout.
TEST(ShortestDecimal, PrintfFormAgreesWithToChars) {
  // 9007199254740993 is 2^53 + 1, which no double holds: the literal becomes 9007199254740992.
  const double cases[] = {0.0,
                          -0.0,
                          1.0,
                          -1.0,
                          0.1,
                          0.3,
                          2.5,
                          100.0,
                          123456.0,
                          1e15,
                          1e16,
                          1e21,
                          1e22,
                          1e23,
                          1e-5,
                          1.5e-5,
                          0.001,
                          5e-324,
                          2.2250738585072014e-308,
                          1.7976931348623157e308,
                          9007199254740993.0,
                          0.30000000000000004,
                          -2.75e-12,
                          65536.0,
                          3.0e-14,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
  for (const double v : cases) EXPECT_EQ(shortest_decimal_by_printf(v), by_to_chars(v)) << v;
  // Powers of two, where the doubles below lie twice as close as those above.
  for (int e = -1074; e <= 1023; ++e) {
    // Runs from the smallest subnormal, 2^-1074 (5e-324), to the largest power of two a double
    // holds.
    const double v = std::ldexp(1.0, e);
    ASSERT_EQ(shortest_decimal_by_printf(v), by_to_chars(v)) << "2^" << e;
  }
  std::mt19937_64 random(22);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = random();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    // Raw bits reach every exponent and both signs; NaNs are skipped, infinities are compared.
    if (std::isnan(v)) continue;
    ASSERT_EQ(shortest_decimal_by_printf(v), by_to_chars(v)) << bits;
  }
  // Short decimals, which have many digits' worth of room around them.
  for (int i = 0; i < 5000; ++i) {
    const double v = static_cast<double>(random() % 100000) * std::pow(10.0, static_cast<int>(random() % 40) - 20);
    ASSERT_EQ(shortest_decimal_by_printf(v), by_to_chars(v)) << v;
  }
  EXPECT_EQ(shortest_decimal(0.1), "0.1");
}

}  // namespace

#include "formats/number_format.h"

#include <gtest/gtest.h>

namespace {

// Expected texts from an exact decimal expansion of each double, rounded to
// 18 significant digits, laid out as %g with precision 19 (computed apart).
TEST(NumberFormat, EighteenDigitsLaidOutAsNineteen) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.100000000000000006"},
      {2.0 / 3.0, "0.66666666666666663"},
      {1.0 / 3.0, "0.333333333333333315"},
      {0.3, "0.299999999999999989"},
      {3.0, "3"},
      {-2.25, "-2.25"},
      {0.0, "0"},
      {-0.0, "-0"},
      {1234567.125, "1234567.125"},
      {0.0001, "0.000100000000000000005"},
      {1e-5, "1.00000000000000008e-05"},
      {1.234e-05, "1.23400000000000004e-05"},
      {1e18, "1000000000000000000"},
      {1152921504606846976.0, "1152921504606846980"},  // 2^60: 19 digits, the last one dropped
      {1e19, "1e+19"},
      {1.2345678901234569e+23, "1.23456789012345686e+23"},
      {1.7976931348623157e308, "1.79769313486231571e+308"},
      {5e-324, "4.94065645841246544e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_real_19g(c.value), c.text) << c.text;
}

}  // namespace

// The number readers that the explorer's command line and the keyframe
// renderer share.
#include <cmath>
#include <string_view>

#include <gtest/gtest.h>

#include "arith/decimal.h"

namespace {

// An exponent counts only when it has a digit: "1e+" gives 1, "3.0e-" gives 3. Leading blanks give
// 0 and "0x1p3" gives 1, so the command line's reader skips white space and turns hexadecimal away
// before it asks for the length.
TEST(DecimalLength, TheLongestDecimalAtTheStart) {
  const struct {
    std::string_view text;
    std::size_t length;
  } cases[] = {
      {"0", 1},  {"-2.25", 5}, {"+.5", 3},   {"7.", 2},    {"1e5", 3},   {"-1.5E-3", 7}, {"2e+10x", 5},
      {"1e", 1}, {"1e+", 1},   {"3.0e-", 3}, {"0x1p3", 1}, {"12 34", 2}, {"", 0},        {".", 0},
      {"-", 0},  {"+e5", 0},   {".e1", 0},   {"inf", 0},   {"nan", 0},   {" 1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(decimal_length(c.text), c.length) << '"' << c.text << '"';
}

TEST(DecimalValue, NearestDoubleAndInfinityBeyondTheRange) {
  EXPECT_EQ(decimal_value("-2.25"), -2.25);
  // The double nearest to 0.1 written exactly, so an error in the last bit fails.
  EXPECT_EQ(decimal_value("0.1"), 0x1.999999999999ap-4);
  // The command line's conversion recognises overflow by this infinity; a value too small becomes
  // plain zero instead.
  EXPECT_EQ(decimal_value("1e999"), INFINITY);
  EXPECT_EQ(decimal_value("-2e400"), -INFINITY);
  EXPECT_EQ(decimal_value("1e-400"), 0.0);
}

// The digit limit applies to the text, not the value: 7 passes with nine digits and fails with
// ten. A sign is refused even where the bounds would admit the number, as with "-5" from -9.
TEST(ParseWhole, DigitsOnlyWithinTheBoundsAndTheDigitLimit) {
  const struct {
    std::string_view text;
    long min, max;
    std::size_t digits;
    std::optional<long> value;
  } cases[] = {
      {"65535", 0, 65535, 9, 65535},
      {"65536", 0, 65535, 9, std::nullopt},
      {"2", 2, 10, 12, 2},
      {"1", 2, 10, 12, std::nullopt},
      {"000000007", 0, 99, 9, 7},
      {"0000000007", 0, 99, 9, std::nullopt},  // leading zeros count
      {"999999999999", 0, 999999999999, 12, 999999999999},
      {"", 0, 9, 9, std::nullopt},
      {"+5", 0, 9, 9, std::nullopt},
      {"-5", -9, 9, 9, std::nullopt},
      {"5 ", 0, 9, 9, std::nullopt},
      {"1x2", 0, 999, 9, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_whole(c.text, c.min, c.max, c.digits), c.value) << '"' << c.text << '"';
  }
}

}  // namespace

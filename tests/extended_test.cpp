// The extended format's conversions.
#include <gtest/gtest.h>

#include <cstdint>

#include "arith/extended.h"

namespace {

// 70000.7 truncates to 70000, and 70000 - 65536 leaves 4464; -1.5 truncates to -1, whose low
// sixteen bits read as 65535.
TEST(Conversion, TruncatesTowardZeroAndKeepsTheLowSixteenBits) {
  const struct {
    long double value;
    std::uint16_t bits;
  } cases[] = {{70000.7L, 4464}, {50.7L, 50}, {-0.5L, 0}, {-1.5L, 65535}, {65535.9L, 65535}, {65536.0L, 0}};
  for (const auto& c : cases) EXPECT_EQ(to_low16(c.value), c.bits) << static_cast<double>(c.value);
}

}  // namespace

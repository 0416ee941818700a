// A deep view read into a frame and written back: what it refuses, when it
// takes the wide numbers, the digits it keeps.
#include <gtest/gtest.h>

#include <string>

#include "deep/deep_view.h"
#include "support/deep_support.h"

namespace {

TEST(DeepView, RefusesWhatIsNotAView) {
  const struct {
    DeepView view;
    const char* why;
  } cases[] = {
      {{"nan", "0", "1e-30", "1e-30", 100}, "a centre coordinate is not a number"},
      {{"0", "0x1p3", "1e-30", "1e-30", 100}, "a centre coordinate is not a number"},
      {{"0", "0", "1e-", "1e-30", 100}, "a half extent is not a number"},
      {{"0", "0", "1e-30", "", 100}, "a half extent is not a number"},
      {{"0", "0", "0", "1e-30", 100}, "a half extent is 0"},
      {{"0", "0", "1e-30", "1e-30", 0}, "the iteration limit is not 1 to 100000000"},
      {{"0", "0", "1e-30", "1e-30", MOST_DEEP_LIMIT + 1}, "the iteration limit is not 1 to 100000000"},
  };
  for (const auto& c : cases) {
    DeepFrame frame;
    std::string error;
    EXPECT_FALSE(deep_frame_from_view(c.view, frame, error)) << c.why;
    EXPECT_EQ(error, c.why);
  }
}

// The extended format down to about 1e-2369, the wide numbers beyond, and
// nothing past 2^-1000000, where the reference alone would take hours.
TEST(DeepView, TakesTheWideNumbersOnlyPastTheExtendedFormat) {
  const struct {
    const char* half_width;
    bool accepted, wide;
  } cases[] = {
      {"1e-2300", true, false}, {"1e-2369", true, false},  {"1e-2370", true, true},
      {"1e-5000", true, true},  {"9e-301030", true, true}, {"1e-301030", false, false},
  };
  for (const auto& c : cases) {
    DeepFrame frame;
    std::string error;
    EXPECT_EQ(deep_frame_from_view({"0", "1", c.half_width, c.half_width, 100}, frame, error), c.accepted)
        << c.half_width;
    if (!c.accepted) {
      EXPECT_EQ(error, "the view is deeper than the deep path draws (half extents below about 1e-301030)");
      continue;
    }
    EXPECT_EQ(!deep_frame_in_extended_range(frame), c.wide) << c.half_width;
  }
}

TEST(DeepView, KeepsTheDigitsItsDepthNeeds) {
  const std::string digits = "-1.7548776662466927600495088963585286918946066";
  const DeepFrame frame = frame_of({digits + "1234", "0", "-1e-40", "-7.5e-41", 100});
  const DeepView back = deep_view_from_frame(frame);
  // A thousandth of the half width: 44 digits and a few.
  EXPECT_EQ(back.center_re.substr(0, digits.size()), digits);
  EXPECT_EQ(back.half_width, "-1e-40");
  EXPECT_EQ(back.half_height, "-7.5e-41");
  EXPECT_EQ(back.center_im, "0");
}

}  // namespace

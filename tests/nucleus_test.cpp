// The nucleus finder: the lowest period in a view, and a nucleus inside the
// view where the whole view's periods lead elsewhere.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "deep/mpfr_bridge.h"
#include "deep/nucleus.h"
#include "support/deep_support.h"

namespace {

TEST(Nucleus, FindsTheLowestPeriodInTheView) {
  // The view about -1.75 holds the period-3 minibrot on the real axis,
  // whose nucleus is the real root of c^3 + 2 c^2 + c + 1 = 0.
  const DeepFrame within = frame_of({"-1.75", "0", "0.01", "0.01", 1000});
  Nucleus found;
  std::string error;
  ASSERT_TRUE(find_nucleus(within, 1000, 2.0, found, error)) << error;
  EXPECT_EQ(found.period, 3);
  EXPECT_EQ(deep_view_from_frame(found.frame).center_re.substr(0, 18), "-1.754877666246692");
  // Its size: the minibrot reaches from its cusp at -1.75 to about -1.786,
  // a radius of about 0.02.
  EXPECT_NEAR(mpfr_get_d(found.size.get(), MPFR_RNDN), 0.02, 0.005);
}

// Whether `found` is a nucleus of its period inside the view: that many
// iterations of 0 in MPFR come back to 0 within the precision it was found
// to.
void expect_nucleus_inside(const Nucleus& found, const DeepFrame& within) {
  const long bits = 256;
  BigReal cr(bits), ci(bits), zr(bits), zi(bits), t(bits), u(bits), v(bits), d(bits);
  mpfr_set(cr.get(), found.frame.center_re.get(), MPFR_RNDN);
  mpfr_set(ci.get(), found.frame.center_im.get(), MPFR_RNDN);
  for (long n = 0; n < found.period; ++n) {
    mpfr_mul(t.get(), zr.get(), zi.get(), MPFR_RNDN);
    mpfr_sqr(u.get(), zr.get(), MPFR_RNDN);
    mpfr_sqr(v.get(), zi.get(), MPFR_RNDN);
    mpfr_sub(u.get(), u.get(), v.get(), MPFR_RNDN);
    mpfr_add(zr.get(), u.get(), cr.get(), MPFR_RNDN);
    mpfr_mul_2ui(t.get(), t.get(), 1, MPFR_RNDN);
    mpfr_add(zi.get(), t.get(), ci.get(), MPFR_RNDN);
  }
  mpfr_hypot(d.get(), zr.get(), zi.get(), MPFR_RNDN);
  EXPECT_LT(mpfr_get_d(d.get(), MPFR_RNDN), 1e-20);
  mpfr_sub(t.get(), cr.get(), within.center_re.get(), MPFR_RNDN);
  mpfr_sub(u.get(), ci.get(), within.center_im.get(), MPFR_RNDN);
  EXPECT_LT(std::fabs(mpfr_get_d(t.get(), MPFR_RNDN)), std::fabs(mpfr_get_d(within.half_width.get(), MPFR_RNDN)));
  EXPECT_LT(std::fabs(mpfr_get_d(u.get(), MPFR_RNDN)), std::fabs(mpfr_get_d(within.half_height.get(), MPFR_RNDN)));
}

// In the seahorse valley at 5e-10 a disc about the view, iterated with a
// bound on its spread, holds 0 at periods whose Newton's method settles
// outside the view; the images of the view's rectangle surround 0 at period
// 998, whose nucleus is inside (of size about 6e-16).
TEST(Nucleus, FindsTheSeahorseNucleusByTheRectanglesImages) {
  const DeepFrame within = frame_of({"-0.7436438870371587", "0.1318259042053120", "5e-10", "3.75e-10", 1000});
  Nucleus found;
  std::string error;
  ASSERT_TRUE(find_nucleus(within, 1000000, 2.0, found, error)) << error;
  EXPECT_EQ(found.period, 998);
  expect_nucleus_inside(found, within);
  EXPECT_NEAR(mpfr_get_d(found.size.get(), MPFR_RNDN), 6.3e-16, 1e-16);
}

// Close by, the periods of the whole view's rectangle lead Newton's method
// outside the view (and the disc's did too); the rectangles of a grid over
// the view give one whose nucleus is inside.
TEST(Nucleus, FindsANucleusInAPartOfTheView) {
  const DeepFrame within = frame_of({"-0.7436438863195186", "0.13182590151909035", "5e-10", "3.75e-10", 1000});
  Nucleus found;
  std::string error;
  ASSERT_TRUE(find_nucleus(within, 1000000, 2.0, found, error)) << error;
  expect_nucleus_inside(found, within);
}

}  // namespace

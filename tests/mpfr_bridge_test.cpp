// The conversions between MPFR and the extended format.
#include <gtest/gtest.h>

#include "arith/extended.h"
#include "deep/mpfr_bridge.h"

namespace {

TEST(MpfrBridge, RoundsToTheNearestExtended) {
  BigReal third(300);
  mpfr_set_ui(third.get(), 1, MPFR_RNDN);
  mpfr_div_ui(third.get(), third.get(), 3, MPFR_RNDN);
  EXPECT_TRUE(extended_from_mpfr(third.get()) == Extended{1.0} / Extended{3.0});
  mpfr_neg(third.get(), third.get(), MPFR_RNDN);
  mpfr_mul_2si(third.get(), third.get(), -5000, MPFR_RNDN);
  const Extended tiny = extended_from_mpfr(third.get());
  // Back again exactly, far below the doubles.
  BigReal back(64);
  mpfr_from_extended(back.get(), tiny);
  BigReal expected(64);
  mpfr_set(expected.get(), third.get(), MPFR_RNDN);
  EXPECT_EQ(mpfr_cmp(back.get(), expected.get()), 0);
}

}  // namespace

// The wide-exponent numbers of the deep path, against MPFR: every operation
// rounded once to 64 bits as MPFR rounds the exact result, at exponents far
// past the extended format's, and the conversions exact.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "deep/mpfr_bridge.h"
#include "deep/wide.h"

namespace {

// A wide number with this significand (its top bit is set here) and
// exponent, negated if asked.
Wide wide_of(std::uint64_t significand, std::int64_t exponent, bool negative) {
  significand |= std::uint64_t{1} << 63;
  const Extended m = static_cast<Extended>(significand);  // exact: 64 bits
  const Wide w = Wide::scaled(m, exponent - 63);
  return negative ? -w : w;
}

std::string text_of(mpfr_srcptr x) {
  char* s = nullptr;
  mpfr_asprintf(&s, "%.20Rg", x);
  std::string out = s;
  mpfr_free_str(s);
  return out;
}

// The exact value of w in MPFR.
struct Exact {
  explicit Exact(const Wide& w) : value(200) { mpfr_from_wide(value.get(), w); }
  BigReal value;
};

// A run of pseudo-random significands (a fixed sequence).
std::uint64_t next_bits(std::uint64_t& state) {
  state = state * 6364136223846793005u + 1442695040888963407u;
  return state ^ (state >> 29);
}

enum class Op { ADD, SUB, MUL, DIV };

void expect_rounded_once(const Wide& a, const Wide& b, Op op) {
  const Exact x(a), y(b);
  BigReal expected(64), got(64);
  const char* name = "";
  Wide result;
  switch (op) {
    case Op::ADD:
      mpfr_add(expected.get(), x.value.get(), y.value.get(), MPFR_RNDN), result = a + b, name = "+";
      break;
    case Op::SUB:
      mpfr_sub(expected.get(), x.value.get(), y.value.get(), MPFR_RNDN), result = a - b, name = "-";
      break;
    case Op::MUL:
      mpfr_mul(expected.get(), x.value.get(), y.value.get(), MPFR_RNDN), result = a * b, name = "*";
      break;
    case Op::DIV:
      mpfr_div(expected.get(), x.value.get(), y.value.get(), MPFR_RNDN), result = a / b, name = "/";
      break;
  }
  mpfr_from_wide(got.get(), result);
  EXPECT_TRUE(mpfr_equal_p(got.get(), expected.get()) || (mpfr_zero_p(got.get()) && mpfr_zero_p(expected.get())))
      << text_of(x.value.get()) << " " << name << " " << text_of(y.value.get()) << ": " << text_of(got.get())
      << ", MPFR " << text_of(expected.get());
  // Normalised: 1 <= |mantissa| < 2, or 0 with the smallest exponent.
  if (result.is_zero()) {
    EXPECT_TRUE(result.mantissa() == Extended{0.0});
  } else {
    EXPECT_TRUE(ext::fabs(result.mantissa()) >= Extended{1.0} && ext::fabs(result.mantissa()) < Extended{2.0});
  }
}

TEST(Wide, EveryOperationIsRoundedOnceAsMpfrRounds) {
  // Exponents far past the extended format's, and pairs whose difference
  // is around the 64 places where an addend stops mattering.
  const std::int64_t bases[] = {0, -20000, -40000, 33000, -1000000};
  const std::int64_t apart[] = {0,    1,    2,    31,   62,    63, 64,  65,  66,  67,    90,
                                4000, 8000, 8100, 8200, 16000, -1, -64, -65, -66, -3000, -8150};
  std::uint64_t state = 12345;
  for (const std::int64_t base : bases) {
    for (const std::int64_t d : apart) {
      for (int trial = 0; trial < 12; ++trial) {
        std::uint64_t sa = next_bits(state), sb = next_bits(state);
        // Some with few bits, where ties and exact results come up.
        if (trial % 4 == 1) sa &= 0xFFFF000000000000u, sb &= 0xFFFF000000000000u;
        if (trial % 4 == 2) sb = sa;  // equal significands: cancellation to 0 or a carry
        const Wide a = wide_of(sa, base, trial % 2 == 1);
        const Wide b = wide_of(sb, base - d, trial % 3 == 1);
        for (const Op op : {Op::ADD, Op::SUB, Op::MUL, Op::DIV}) expect_rounded_once(a, b, op);
      }
    }
  }
  // 1 minus the largest number below it, and ties at the last place.
  const Wide one = wide_of(0, 0, false);
  expect_rounded_once(one, wide_of(~std::uint64_t{0}, -1, false), Op::SUB);
  expect_rounded_once(one, wide_of(0, -64, false), Op::ADD);                   // a tie: stays 1
  expect_rounded_once(wide_of(1, 0, false), wide_of(0, -64, false), Op::ADD);  // a tie: up to even
  expect_rounded_once(one, wide_of(0, -65, true), Op::ADD);                    // just below 1
  expect_rounded_once(one, wide_of(1, -66, true), Op::ADD);
}

TEST(Wide, ZeroTakesPartAsZero) {
  const Wide zero, two = wide_of(0, 1, false);
  EXPECT_TRUE((zero + two) == two);
  EXPECT_TRUE((two + zero) == two);
  EXPECT_TRUE((two - two).is_zero());
  EXPECT_TRUE((zero * two).is_zero());
  EXPECT_TRUE((zero / two).is_zero());
  EXPECT_TRUE(sqrt(zero).is_zero());
  EXPECT_TRUE(Wide(Extended{0.0}).is_zero());
  EXPECT_TRUE(zero.to_extended() == Extended{0.0});
}

TEST(Wide, SquareRootsAreRoundedOnce) {
  std::uint64_t state = 99;
  for (const std::int64_t e : {0L, 1L, -1L, -5L, 6L, -33333L, -33334L, 40001L}) {
    for (int trial = 0; trial < 8; ++trial) {
      const Wide a = wide_of(trial == 0 ? 0 : next_bits(state), e, false);
      const Exact x(a);
      BigReal expected(64), got(64);
      mpfr_sqrt(expected.get(), x.value.get(), MPFR_RNDN);
      mpfr_from_wide(got.get(), sqrt(a));
      EXPECT_TRUE(mpfr_equal_p(got.get(), expected.get())) << text_of(x.value.get());
    }
  }
}

TEST(Wide, OrdersAsTheValuesDo) {
  std::vector<Wide> values = {wide_of(0, 3, true),
                              wide_of(5, 0, true),
                              wide_of(0, 0, true),
                              wide_of(0, -5000, true),
                              Wide{},
                              wide_of(0, -70000, false),
                              wide_of(0, -5000, false),
                              wide_of(0, 0, false),
                              wide_of(5, 0, false),
                              wide_of(0, 1, false),
                              wide_of(0, 90000, false)};
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (std::size_t j = 0; j < values.size(); ++j) {
      const Wide &a = values[i], &b = values[j];
      EXPECT_EQ(a < b, i < j) << i << " " << j;
      EXPECT_EQ(a <= b, i <= j) << i << " " << j;
      EXPECT_EQ(a > b, i > j) << i << " " << j;
      EXPECT_EQ(a >= b, i >= j) << i << " " << j;
      EXPECT_EQ(a == b, i == j) << i << " " << j;
    }
  }
  EXPECT_TRUE(fabs(values[3]) == values[6]);
}

TEST(Wide, ConvertsExactlyToAndFromTheExtendedFormatAndMpfr) {
  // Normal numbers, the x87's subnormals and its extremes: there and back
  // again exactly.
  const Extended tiny = std::numeric_limits<Extended>::denorm_min();
  const Extended values[] = {Extended{1.0} / Extended{3.0},
                             elementary::scaled(Extended{-3.0}, -16420),
                             tiny,
                             -tiny * Extended{12345.0},
                             std::numeric_limits<Extended>::min(),
                             std::numeric_limits<Extended>::max(),
                             Extended{-9.0}};
  for (const Extended x : values) {
    const Wide w(x);
    EXPECT_TRUE(w.to_extended() == x);
    BigReal from_wide(64), from_extended(64);
    mpfr_from_wide(from_wide.get(), w);
    mpfr_from_extended(from_extended.get(), x);
    EXPECT_TRUE(mpfr_equal_p(from_wide.get(), from_extended.get())) << text_of(from_extended.get());
    EXPECT_TRUE(wide_from_mpfr(from_extended.get()) == w);
  }
  // Past the format's range: 0 below, and MPFR's number rounded to 64 bits
  // at any depth.
  BigReal third(300), rounded(64), back(64);
  mpfr_set_ui(third.get(), 1, MPFR_RNDN);
  mpfr_div_ui(third.get(), third.get(), 3, MPFR_RNDN);
  mpfr_mul_2si(third.get(), third.get(), -33000, MPFR_RNDN);
  mpfr_neg(third.get(), third.get(), MPFR_RNDN);
  const Wide w = wide_from_mpfr(third.get());
  EXPECT_EQ(w.exponent(), -33002);
  EXPECT_TRUE(w.to_extended() == Extended{0.0});
  mpfr_set(rounded.get(), third.get(), MPFR_RNDN);
  mpfr_from_wide(back.get(), w);
  EXPECT_TRUE(mpfr_equal_p(back.get(), rounded.get()));
  // Rounding up to the next power of two.
  mpfr_set_ui(third.get(), 1, MPFR_RNDN);
  mpfr_mul_2si(third.get(), third.get(), -70000, MPFR_RNDN);
  BigReal almost(300);
  mpfr_set_ui(almost.get(), 1, MPFR_RNDN);
  mpfr_mul_2si(almost.get(), almost.get(), -70000 - 100, MPFR_RNDN);
  mpfr_sub(almost.get(), third.get(), almost.get(), MPFR_RNDN);
  EXPECT_TRUE(wide_from_mpfr(almost.get()) == wide_from_mpfr(third.get()));
  EXPECT_TRUE(wide_from_mpfr(third.get()).mantissa() == Extended{1.0});
}

}  // namespace

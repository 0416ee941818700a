#include "deep/wide.h"

#include "deep/mpfr_bridge.h"

Extended Wide::to_extended() const {
  if (is_zero()) return Extended{0.0};
  // Far enough past either end that the scaling gives 0 or overflows, as
  // the format would.
  const std::int64_t k = exponent_ < -17000 ? -17000 : (exponent_ > 17000 ? 17000 : exponent_);
  return scaled_by_power_of_two(mantissa_, static_cast<long>(k));
}

Wide wide_from_mpfr(mpfr_srcptr value) {
  if (mpfr_zero_p(value) || !mpfr_number_p(value)) return Wide{};
  mpfr_t m;
  mpfr_init2(m, 64);
  mpfr_set(m, value, MPFR_RNDN);   // the one rounding
  const long e = mpfr_get_exp(m);  // m = f * 2^e, 1/2 <= |f| < 1
  mpfr_mul_2si(m, m, 1 - e, MPFR_RNDN);
  const Extended mantissa = extended_from_mpfr(m);  // exact: 64 bits in [1, 2)
  mpfr_clear(m);
  return Wide::scaled(mantissa, e - 1);
}

void mpfr_from_wide(mpfr_ptr out, const Wide& value) {
  if (value.is_zero()) {
    mpfr_set_ui(out, 0, MPFR_RNDN);
    return;
  }
  mpfr_t m;
  mpfr_init2(m, 64);
  mpfr_from_extended(m, value.mantissa());
  mpfr_mul_2si(m, m, static_cast<long>(value.exponent()), MPFR_RNDN);
  mpfr_set(out, m, MPFR_RNDN);
  mpfr_clear(m);
}

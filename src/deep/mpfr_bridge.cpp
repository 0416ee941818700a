#include "deep/mpfr_bridge.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "arith/elementary.h"
#include "formats/deep_entry.h"

Extended scaled_by_power_of_two(Extended x, long k) {
  // Steps that stay far from both ends of the format, so that only the last
  // one can round.
  for (; k > 8000; k -= 8000) x = x * elementary::scaled(Extended{1.0}, 8000);
  for (; k < -8000; k += 8000) x = x * elementary::scaled(Extended{1.0}, -8000);
  return x * elementary::scaled(Extended{1.0}, static_cast<int>(k));
}

Extended extended_from_mpfr(mpfr_srcptr value) {
  if (mpfr_zero_p(value) || !mpfr_number_p(value)) return Extended{0.0};
  mpfr_t m;
  mpfr_init2(m, 64);
  mpfr_set(m, value, MPFR_RNDN);
  const long e = mpfr_get_exp(m);  // value = f * 2^e, 1/2 <= |f| < 1
  const bool negative = mpfr_sgn(m) < 0;
  mpfr_abs(m, m, MPFR_RNDN);
  mpfr_mul_2si(m, m, 64 - e, MPFR_RNDN);  // a whole number of 64 bits
  // Two halves of 32 bits each: every target's MPFR takes an unsigned long
  // of at least 32 bits.
  mpfr_t high;
  mpfr_init2(high, 64);
  mpfr_div_2ui(high, m, 32, MPFR_RNDN);
  const unsigned long upper = mpfr_get_ui(high, MPFR_RNDZ);
  mpfr_set_ui(high, upper, MPFR_RNDN);
  mpfr_mul_2ui(high, high, 32, MPFR_RNDN);
  mpfr_sub(m, m, high, MPFR_RNDN);
  const unsigned long lower = mpfr_get_ui(m, MPFR_RNDN);
  mpfr_clear(high);
  mpfr_clear(m);
  const std::uint64_t significand = (static_cast<std::uint64_t>(upper) << 32) | static_cast<std::uint64_t>(lower);
  const Extended whole = static_cast<Extended>(significand);
  const Extended magnitude = scaled_by_power_of_two(whole, e - 64);
  return negative ? -magnitude : magnitude;
}

void mpfr_from_extended(mpfr_ptr out, Extended value) {
  if (!(value != Extended{0.0})) {
    mpfr_set_ui(out, 0, MPFR_RNDN);
    return;
  }
  const bool negative = value < Extended{0.0};
  const Extended magnitude = negative ? -value : value;
  const int e = binary_exponent(magnitude);  // 2^e <= magnitude < 2^(e+1)
  // The significand as 64 bits, in two exact halves.
  const Extended whole = scaled_by_power_of_two(magnitude, 63 - e);
  const Extended upper = static_cast<Extended>(truncated(scaled_by_power_of_two(whole, -32)));
  const Extended lower = whole - scaled_by_power_of_two(upper, 32);
  mpfr_t part;
  mpfr_init2(part, 64);
  mpfr_set_ui(part, static_cast<unsigned long>(truncated(upper)), MPFR_RNDN);
  mpfr_mul_2ui(part, part, 32, MPFR_RNDN);
  mpfr_add_ui(part, part, static_cast<unsigned long>(truncated(lower)), MPFR_RNDN);
  mpfr_mul_2si(part, part, e - 63, MPFR_RNDN);
  if (negative) mpfr_neg(part, part, MPFR_RNDN);
  mpfr_set(out, part, MPFR_RNDN);
  mpfr_clear(part);
}

bool mpfr_from_decimal(mpfr_ptr out, const std::string& text) {
  // Nothing MPFR would read as something else (hexadecimal, "inf", "nan").
  if (!is_deep_decimal(text)) return false;
  mpfr_t v;
  mpfr_init2(v, mpfr_get_prec(out));
  const int bad = mpfr_set_str(v, text.c_str(), 10, MPFR_RNDN);
  if (bad == 0) mpfr_set(out, v, MPFR_RNDN);
  mpfr_clear(v);
  return bad == 0;
}

std::string decimal_from_mpfr(mpfr_srcptr value, int digits) {
  if (mpfr_zero_p(value)) return "0";
  mpfr_exp_t e10 = 0;
  char* text = mpfr_get_str(nullptr, &e10, 10, static_cast<std::size_t>(digits), value, MPFR_RNDN);
  std::string s = text;
  mpfr_free_str(text);
  std::string sign;
  if (!s.empty() && s[0] == '-') sign = "-", s.erase(0, 1);
  while (s.size() > 1 && s.back() == '0') s.pop_back();
  // value = 0.DIGITS * 10^e10 = D.IGITS * 10^(e10 - 1)
  const long exponent = static_cast<long>(e10) - 1;
  std::string out = sign + s.substr(0, 1);
  if (s.size() > 1) out += "." + s.substr(1);
  if (exponent != 0) out += "e" + std::to_string(exponent);
  return out;
}

long binary_order(mpfr_srcptr value) { return static_cast<long>(mpfr_get_exp(value)) - 1; }

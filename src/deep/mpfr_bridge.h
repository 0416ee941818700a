// Between MPFR's numbers and the extended format: exact where the value fits,
// and the same bits on every machine, since neither side depends on the host's
// long double (the software extended type has none).
#pragma once

#include <cstdint>
#include <string>

#include <mpfr.h>

#include "arith/extended.h"

// The value rounded to the nearest extended number (ties to even); 0 stays 0.
// Values below the extended format's range come out as 0.
Extended extended_from_mpfr(mpfr_srcptr value);

// The extended number exactly, as MPFR holds it (at least 64 bits).
void mpfr_from_extended(mpfr_ptr out, Extended value);

// x * 2^k, exact wherever the result is a normal number.
Extended scaled_by_power_of_two(Extended x, long k);

// A number as the text of an entry gives it ("-1.25", "3e-1000"), rounded to
// out's precision; false (out untouched) for anything else.
bool mpfr_from_decimal(mpfr_ptr out, const std::string& text);

// The decimal with `digits` significant digits ("-1.2345e-1000"), or "0".
std::string decimal_from_mpfr(mpfr_srcptr value, int digits);

// floor(log2 |x|) for x != 0: its binary exponent less one, as MPFR keeps it.
long binary_order(mpfr_srcptr value);

// An MPFR number that frees itself.
class BigReal {
 public:
  explicit BigReal(long bits) {
    mpfr_init2(value_, bits);
    mpfr_set_ui(value_, 0, MPFR_RNDN);
  }
  BigReal(const BigReal& other) {
    mpfr_init2(value_, mpfr_get_prec(other.value_));
    mpfr_set(value_, other.value_, MPFR_RNDN);
  }
  BigReal& operator=(const BigReal& other) {
    if (this != &other) {
      mpfr_set_prec(value_, mpfr_get_prec(other.value_));
      mpfr_set(value_, other.value_, MPFR_RNDN);
    }
    return *this;
  }
  ~BigReal() { mpfr_clear(value_); }
  mpfr_ptr get() { return value_; }
  mpfr_srcptr get() const { return value_; }
  // A new precision, keeping the value (rounded if it is lower).
  void set_bits(long bits) { mpfr_prec_round(value_, bits, MPFR_RNDN); }

 private:
  mpfr_t value_;
};

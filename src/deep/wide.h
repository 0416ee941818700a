// Numbers past the extended format's exponent range: an extended mantissa
// with an exponent of 64 bits of its own, value = mantissa * 2^exponent.
// The deep path holds its pixels' differences in it where they, or their
// squares, would leave the extended format.
//
// The mantissa is kept between 2^-4000 and 2^4000 (or is 0, with the
// smallest exponent), not at one exponent: products, quotients and sums of
// such mantissas stay normal extended numbers, so each operation is one of
// the extended format's exact basic operations on the mantissas (rounded
// once to nearest) and exact scalings by powers of two, and a mantissa is
// brought back to 1 <= |m| < 2 only when it leaves its range. Every result
// is therefore the exact result rounded once to 64 bits, whatever the
// mantissas' scale: the same bits on the x87 and wherever the software
// extended type stands in for it. A sum's smaller addend is left out only
// when it lies below half a unit of the larger's last place, as rounding
// would leave it out.
#pragma once

#include <cstdint>

#include <mpfr.h>

#include "arith/elementary.h"
#include "arith/extended.h"

namespace wide_bits {

// The mantissas' range, and the powers 2^-j (j < 128) and 2^-128i (i < 64)
// that align one mantissa with another up to 8191 places apart.
inline const Extended LOWEST = elementary::scaled(Extended{1.0}, -4000);
inline const Extended HIGHEST = elementary::scaled(Extended{1.0}, 4000);
inline constexpr std::int64_t FARTHEST_APART = 8100;
struct Powers {
  Extended low[128], high[64];
  Powers() {
    for (int j = 0; j < 128; ++j) low[j] = elementary::scaled(Extended{1.0}, -j);
    for (int i = 0; i < 64; ++i) high[i] = elementary::scaled(Extended{1.0}, -128 * i);
  }
};
inline const Powers POWERS;

// m * 2^-d for 0 <= d <= FARTHEST_APART, exactly (m in the mantissas' range).
inline Extended down(Extended m, std::int64_t d) { return m * POWERS.low[d & 127] * POWERS.high[d >> 7]; }

}  // namespace wide_bits

class Wide {
 public:
  // The exponent of 0: far below any other, so that 0 is the smaller
  // exponent of any pair, and far enough from the int64 range's end that
  // sums and differences of two exponents stay inside it.
  static constexpr std::int64_t ZERO_EXPONENT = -(std::int64_t{1} << 60);

  Wide() = default;
  // The finite extended number exactly. (Not explicit: the deep path's code
  // reads the same with either type.)
  Wide(Extended x) : mantissa_(x), exponent_(0) { settle(); }

  // m * 2^e for any finite m, exactly (a zero m gives 0).
  static Wide scaled(Extended m, std::int64_t e) {
    Wide w(m);
    if (!w.is_zero()) w.exponent_ += e;
    return w;
  }

  // The value as m * 2^e with 1 <= |m| < 2 (0 and ZERO_EXPONENT for 0).
  Extended mantissa() const {
    return is_zero() ? Extended{0.0} : elementary::scaled(mantissa_, -binary_exponent(mantissa_));
  }
  std::int64_t exponent() const { return is_zero() ? ZERO_EXPONENT : exponent_ + binary_exponent(mantissa_); }
  bool is_zero() const { return exponent_ == ZERO_EXPONENT; }
  bool is_negative() const { return mantissa_ < Extended{0.0}; }

  // The nearest extended number: 0 below the format's range (and a
  // subnormal in its last stretch, rounded as the format rounds).
  Extended to_extended() const;

  friend Wide operator*(const Wide& a, const Wide& b) {
    if (a.is_zero() || b.is_zero()) return Wide{};
    return Wide(a.mantissa_ * b.mantissa_, a.exponent_ + b.exponent_);
  }

  friend Wide operator/(const Wide& a, const Wide& b) {
    // b != 0: the caller's (a quotient by 0 is 0 here, not a fault)
    if (a.is_zero() || b.is_zero()) return Wide{};
    return Wide(a.mantissa_ / b.mantissa_, a.exponent_ - b.exponent_);
  }

  friend Wide operator+(const Wide& a, const Wide& b) { return a.exponent_ >= b.exponent_ ? sum(a, b) : sum(b, a); }
  friend Wide operator-(const Wide& a, const Wide& b) { return a + (-b); }
  friend Wide operator-(const Wide& a) {
    Wide r = a;
    r.mantissa_ = -r.mantissa_;
    return r;
  }

  friend bool operator<(const Wide& a, const Wide& b) { return compare(a, b) < 0; }
  friend bool operator>(const Wide& a, const Wide& b) { return compare(a, b) > 0; }
  friend bool operator<=(const Wide& a, const Wide& b) { return compare(a, b) <= 0; }
  friend bool operator>=(const Wide& a, const Wide& b) { return compare(a, b) >= 0; }
  friend bool operator==(const Wide& a, const Wide& b) { return compare(a, b) == 0; }
  friend bool operator!=(const Wide& a, const Wide& b) { return compare(a, b) != 0; }

  friend Wide fabs(const Wide& a) {
    Wide r = a;
    r.mantissa_ = ext::fabs(r.mantissa_);
    return r;
  }

  // The square root of a >= 0, rounded once as the format's square root.
  friend Wide sqrt(const Wide& a) {
    if (a.is_zero()) return Wide{};
    const bool odd = (a.exponent_ & 1) != 0;  // two's complement: odd below 0 too
    const Extended m = odd ? a.mantissa_ + a.mantissa_ : a.mantissa_;
    return Wide(ext::sqrt(m), (a.exponent_ - (odd ? 1 : 0)) / 2);
  }

 private:
  // m * 2^e for a normal m within 2^-8200 .. 2^8200 of the range, or 0.
  Wide(Extended m, std::int64_t e) : mantissa_(m), exponent_(e) { settle(); }

  // Back inside the mantissas' range where it has left it.
  void settle() {
    const Extended size = ext::fabs(mantissa_);
    if (size >= wide_bits::LOWEST && size < wide_bits::HIGHEST) [[likely]]
      return;
    if (!(size != Extended{0.0})) {
      mantissa_ = Extended{0.0};
      exponent_ = ZERO_EXPONENT;
      return;
    }
    const int k = binary_exponent(mantissa_);  // the x87's subnormals too
    mantissa_ = elementary::scaled(mantissa_, -k);
    exponent_ += k;
  }

  // a + b where a's exponent is at least b's.
  static Wide sum(const Wide& a, const Wide& b) {
    const std::int64_t d = a.exponent_ - b.exponent_;
    if (d > wide_bits::FARTHEST_APART) return a;  // b is below 2^-66 of a
    return Wide(a.mantissa_ + wide_bits::down(b.mantissa_, d), a.exponent_);
  }

  static int sign(const Wide& a) { return a.is_zero() ? 0 : (a.is_negative() ? -1 : 1); }

  static int compare(const Wide& a, const Wide& b) {
    const int sa = sign(a), sb = sign(b);
    if (sa != sb) return sa < sb ? -1 : 1;
    if (sa == 0) return 0;
    // |a| against |b|, the one with the larger exponent scaled to the other
    int magnitude = 0;
    const Extended ma = ext::fabs(a.mantissa_), mb = ext::fabs(b.mantissa_);
    if (a.exponent_ >= b.exponent_) {
      const std::int64_t d = a.exponent_ - b.exponent_;
      if (d > wide_bits::FARTHEST_APART) {
        magnitude = 1;
      } else {
        const Extended mb_down = wide_bits::down(mb, d);
        magnitude = mb_down < ma ? 1 : (ma < mb_down ? -1 : 0);
      }
    } else {
      const std::int64_t d = b.exponent_ - a.exponent_;
      if (d > wide_bits::FARTHEST_APART) {
        magnitude = -1;
      } else {
        const Extended ma_down = wide_bits::down(ma, d);
        magnitude = ma_down < mb ? -1 : (mb < ma_down ? 1 : 0);
      }
    }
    return sa > 0 ? magnitude : -magnitude;
  }

  Extended mantissa_{0.0};
  std::int64_t exponent_ = ZERO_EXPONENT;
};

// MPFR's number rounded once to the mantissa's 64 bits (ties to even), at
// any exponent MPFR holds; 0 for 0 and what is not a finite number.
Wide wide_from_mpfr(mpfr_srcptr value);
// The wide number exactly, rounded to out's precision.
void mpfr_from_wide(mpfr_ptr out, const Wide& value);

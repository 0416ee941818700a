// Numbers past the extended format's exponent range: an extended mantissa
// with an exponent of 64 bits of its own, value = mantissa * 2^exponent,
// kept normalised (1 <= |mantissa| < 2, or the mantissa 0 with the smallest
// exponent). The deep path holds its pixels' differences in it where they,
// or their squares, would leave the extended format.
//
// Every operation is one of the extended format's exact basic operations on
// the mantissas (a sum, product, quotient or square root, each rounded once
// to nearest) and changes of a mantissa's exponent field, which are exact
// scalings by powers of two. So a result has the same bits on the x87 and
// wherever the software extended type stands in for it. A sum is rounded as
// the extended format would round the exact sum of the two values: an
// addend more than 65 binary places below the other is below half a unit of
// its last place, and leaves it as it is.
#pragma once

#include <cstdint>
#include <cstring>

#include <mpfr.h>

#include "arith/elementary.h"
#include "arith/extended.h"

namespace wide_bits {

// The exponent field of a normal extended number, unbiased, and the number
// with that field set to k (a normal exponent): the same value times
// 2^(k - its exponent), exactly.
#if !ZOOMREEL_SOFT_EXTENDED
// The x87's 80-bit layout: 64 bits of significand, then the sign and 15
// bits of exponent biased by 16383.
inline int exponent_field(Extended x) {
  std::uint16_t top;
  std::memcpy(&top, reinterpret_cast<const unsigned char*>(&x) + 8, sizeof top);
  return static_cast<int>(top & 0x7FFFu) - 16383;
}
inline Extended with_exponent(Extended x, int k) {
  std::uint16_t top;
  auto* bytes = reinterpret_cast<unsigned char*>(&x);
  std::memcpy(&top, bytes + 8, sizeof top);
  top = static_cast<std::uint16_t>((top & 0x8000u) | static_cast<unsigned>(k + 16383));
  std::memcpy(bytes + 8, &top, sizeof top);
  return x;
}
// Whether the exponent field is that of a normal number (not a zero, a
// subnormal, an infinity or a NaN).
inline bool is_normal(Extended x) {
  const int e = exponent_field(x);
  return e > -16383 && e < 16384;
}
#else
inline int exponent_field(Extended x) { return x.exponent; }
inline Extended with_exponent(Extended x, int k) {
  x.exponent = k;
  return x;
}
// The software type keeps its subnormals normalised: every finite non-zero
// value has its true exponent.
inline bool is_normal(Extended x) { return x.significand != 0 && !soft::is_special(x); }
#endif

}  // namespace wide_bits

class Wide {
 public:
  // The exponent of 0: far below any other, so that comparing exponents
  // orders magnitudes, and far enough from the int64 range's end that sums
  // and differences of two exponents stay inside it.
  static constexpr std::int64_t ZERO_EXPONENT = -(std::int64_t{1} << 60);

  Wide() = default;
  // The extended number exactly. (Not explicit: the deep path's code reads
  // the same with either type.)
  Wide(Extended x) {
    if (wide_bits::is_normal(x)) {
      set(x, 0);
    } else if (x != Extended{0.0}) {  // a subnormal of the x87
      const int e = binary_exponent(x);
      mantissa_ = elementary::scaled(x, -e);
      exponent_ = e;
    }
  }

  // m * 2^e for any finite m, exactly (a zero m gives 0).
  static Wide scaled(Extended m, std::int64_t e) {
    Wide w(m);
    if (w.exponent_ != ZERO_EXPONENT) w.exponent_ += e;
    return w;
  }

  Extended mantissa() const { return mantissa_; }
  std::int64_t exponent() const { return exponent_; }
  bool is_zero() const { return exponent_ == ZERO_EXPONENT; }
  bool is_negative() const { return mantissa_ < Extended{0.0}; }

  // The nearest extended number: 0 below the format's range (and a
  // subnormal in its last stretch, rounded as the format rounds).
  Extended to_extended() const;

  friend Wide operator*(const Wide& a, const Wide& b) {
    if (a.is_zero() || b.is_zero()) return Wide{};
    Wide r;
    r.set(a.mantissa_ * b.mantissa_, a.exponent_ + b.exponent_);  // 1 <= |m| < 4
    return r;
  }

  friend Wide operator/(const Wide& a, const Wide& b) {
    // b != 0: the caller's (a quotient by 0 is 0 here, not a fault)
    if (a.is_zero() || b.is_zero()) return Wide{};
    Wide r;
    r.set(a.mantissa_ / b.mantissa_, a.exponent_ - b.exponent_);  // 1/2 < |m| < 2
    return r;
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
    if (r.is_negative()) r.mantissa_ = -r.mantissa_;
    return r;
  }

  // The square root of a >= 0, rounded once as the format's square root.
  friend Wide sqrt(const Wide& a) {
    if (a.is_zero()) return Wide{};
    const bool odd = (a.exponent_ & 1) != 0;  // two's complement: odd below 0 too
    const Extended m = odd ? wide_bits::with_exponent(a.mantissa_, 1) : a.mantissa_;  // 1 <= m < 4
    Wide r;
    r.set(ext::sqrt(m), (a.exponent_ - (odd ? 1 : 0)) / 2);
    return r;
  }

 private:
  // m * 2^e, m finite and 2^-70 < |m| < 4 or 0, normalised.
  void set(Extended m, std::int64_t e) {
    if (m == Extended{0.0}) {
      mantissa_ = Extended{0.0};
      exponent_ = ZERO_EXPONENT;
      return;
    }
    const int k = wide_bits::exponent_field(m);
    mantissa_ = wide_bits::with_exponent(m, 0);
    exponent_ = e + k;
  }

  // a + b where a's exponent is at least b's.
  static Wide sum(const Wide& a, const Wide& b) {
    const std::int64_t d = a.exponent_ - b.exponent_;
    if (d > 65 || b.is_zero()) return a;
    Wide r;
    r.set(a.mantissa_ + wide_bits::with_exponent(b.mantissa_, -static_cast<int>(d)), a.exponent_);
    return r;
  }

  static int sign(const Wide& a) { return a.is_zero() ? 0 : (a.is_negative() ? -1 : 1); }

  static int compare(const Wide& a, const Wide& b) {
    const int sa = sign(a), sb = sign(b);
    if (sa != sb) return sa < sb ? -1 : 1;
    if (sa == 0) return 0;
    int magnitude = 0;  // of |a| against |b|
    if (a.exponent_ != b.exponent_) {
      magnitude = a.exponent_ < b.exponent_ ? -1 : 1;
    } else {
      const Extended ma = ext::fabs(a.mantissa_), mb = ext::fabs(b.mantissa_);
      magnitude = ma < mb ? -1 : (mb < ma ? 1 : 0);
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

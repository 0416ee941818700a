// exp, log, expm1 and hypot in the extended format, built from its exact
// basic operations alone (sums, products, quotients, square roots, scaling
// by powers of two), so that they give the same bits on every machine: on
// the x87's long double and on SoftExtended alike. The C library's versions
// differ between libraries (glibc's use the x87's own transcendental
// instructions). These are accurate to a few units in the last place, which
// is all the keyframe renderer's in-between views ask of them; their worth
// is that they are the same everywhere.
#pragma once

#include <cmath>
#include <cstdint>

#include "arith/soft_extended.h"

// The exponent of a finite non-zero value: x = m * 2^e with 1 <= |m| < 2.
inline int binary_exponent(long double x) { return std::ilogb(x); }
constexpr int binary_exponent(SoftExtended x) { return x.exponent; }

// Truncation toward zero of a value well inside the 64-bit range.
inline std::int64_t truncated(long double x) { return static_cast<std::int64_t>(x); }
constexpr std::int64_t truncated(SoftExtended x) { return truncate_to_int64(x); }

namespace elementary {

// ln 2 in three doubles: the first has 40 significant bits, so that its
// product with any exponent of the format is exact.
inline constexpr double LN2_HIGH = 0x1.62e42fefa2000p-1;
inline constexpr double LN2_MIDDLE = 0x1.9ef35793c7673p-41;
inline constexpr double INVERSE_LN2 = 0x1.71547652b82fep+0;
inline constexpr double SQRT2 = 0x1.6a09e667f3bcdp+0;

// x * 2^k, exact wherever the result is a normal number.
template <class T>
T scaled(T x, int k) {
  for (; k > 1000; k -= 1000) x = x * T{0x1p1000};
  for (; k < -1000; k += 1000) x = x * T{0x1p-1000};
  return x * T{std::ldexp(1.0, k)};
}

// e^r - 1 for |r| <= 1: the series r + r (r/2) (1 + r/3 (1 + ...))
// to far beyond the precision, the exact leading term added last.
template <class T>
T expm1_reduced(T r) {
  constexpr int TERMS = 25;
  T q = T(1) + r / T(TERMS);
  for (int n = TERMS - 1; n >= 3; --n) q = T(1) + r / T(n) * q;
  return r + r * (r * T(0.5)) * q;
}

// x = k ln 2 + r with |r| <= about ln 2 / 2.
template <class T>
T reduce(T x, int& k) {
  const T estimate = x * T{INVERSE_LN2};
  k = static_cast<int>(truncated(estimate + (estimate < T{0} ? T{-0.5} : T{0.5})));
  return (x - T(k) * T{LN2_HIGH}) - T(k) * T{LN2_MIDDLE};
}

// Beyond these no result is finite and non-zero: the scaling overflows (the
// program's fault, as the library's exp raises) or goes to zero.
inline constexpr double EXP_LIMIT = 11400.0;

}  // namespace elementary

// The <cmath> names for long double; SoftExtended's come by argument lookup.
#define ZOOMREEL_ELEMENTARY_NAMES \
  using std::fabs;                \
  using std::isinf;               \
  using std::isnan;               \
  using std::sqrt

template <class T>
T extended_exp(T x) {
  using namespace elementary;
  ZOOMREEL_ELEMENTARY_NAMES;
  if (isnan(x)) return x + x;
  if (x > T{EXP_LIMIT}) return scaled(T{1}, 16400) * T{2};
  if (x < T{-EXP_LIMIT}) return T{0};
  int k = 0;
  const T r = reduce(x, k);
  return scaled(T{1} + expm1_reduced(r), k);
}

template <class T>
T extended_expm1(T x) {
  using namespace elementary;
  ZOOMREEL_ELEMENTARY_NAMES;
  if (isnan(x)) return x + x;
  if (fabs(x) <= T{1}) return expm1_reduced(x);
  if (x > T{64.0} || x < T{-64.0}) return extended_exp(x) - T{1};
  int k = 0;
  const T p = expm1_reduced(reduce(x, k));
  // 2^k (1 + p) - 1, with 2^k - 1 exact for these k.
  const T power = scaled(T{1}, k);
  return power * p + (power - T{1});
}

template <class T>
T extended_log(T x) {
  using namespace elementary;
  ZOOMREEL_ELEMENTARY_NAMES;
  if (isnan(x)) return x + x;
  if (x < T{0}) return (x - x) / (x - x);  // an invalid operation, as the library's raises
  if (x == T{0}) return T{-1} / x;         // division by zero, likewise
  if (isinf(x)) return x;
  // x = m * 2^e with sqrt(1/2) <= m < sqrt(2); log m = 2 atanh(s) for
  // s = (m - 1) / (m + 1), |s| < 0.172.
  int e = binary_exponent(x);
  T m = scaled(x, -e);
  if (m > T{SQRT2}) m = m * T{0.5}, ++e;
  const T s = (m - T{1}) / (m + T{1});
  const T z = s * s;
  constexpr int TERMS = 14;
  T q = T{1} / T(2 * TERMS + 1);
  for (int n = TERMS - 1; n >= 1; --n) q = T{1} / T(2 * n + 1) + z * q;
  const T log_m = s * T{2} + s * T{2} * z * q;
  return T(e) * T{LN2_HIGH} + (T(e) * T{LN2_MIDDLE} + log_m);
}

template <class T>
T extended_hypot(T a, T b) {
  ZOOMREEL_ELEMENTARY_NAMES;
  if (isinf(a) || isinf(b)) return T{INFINITY};
  if (isnan(a) || isnan(b)) return a + b;
  a = fabs(a);
  b = fabs(b);
  const T big = a < b ? b : a, small = a < b ? a : b;
  if (big == T{0}) return T{0};
  // Scaled so that the larger is near 1: no square overflows or underflows.
  const int e = binary_exponent(big);
  const T p = elementary::scaled(big, -e), q = elementary::scaled(small, -e);
  return elementary::scaled(sqrt(p * p + q * q), e);
}

// The nearest whole number, halfway cases away from zero.
template <class T>
T extended_round(T x) {
  ZOOMREEL_ELEMENTARY_NAMES;
  if (isnan(x) || !(fabs(x) < T{0x1p63})) return x;
  const T whole = T(truncated(x));
  const T rest = x - whole;  // exact
  if (rest >= T{0.5}) return whole + T{1};
  if (rest <= T{-0.5}) return whole - T{1};
  return whole == T{0} ? x * T{0} : whole;  // a zero keeps the sign of x
}

#undef ZOOMREEL_ELEMENTARY_NAMES

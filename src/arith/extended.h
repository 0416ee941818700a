// The coprocessor's rules: every real expression is evaluated in the 80-bit
// extended format and rounded to double only where it is stored. Constants
// are the doubles the original program loaded, widened.
//
// Extended is the one name of that format. On x86-64 it is the compiler's
// long double, which is the x87's format; a build without it (or one made
// with ZOOMREEL_SOFT_EXTENDED) uses a software type with exactly the x87's
// results instead. The functions in namespace ext below are the only
// library functions the program applies to an Extended, so that code outside
// src/arith reads the same for either.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "arith/faults.h"

#if !ZOOMREEL_SOFT_EXTENDED
static_assert(LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384,
              "long double is not the 80-bit extended format here: build with -DZOOMREEL_SOFT_EXTENDED=ON");
#if !defined(__x86_64__) && !defined(__i386__)
#error "the 80-bit long double is used only on the x87: build with -DZOOMREEL_SOFT_EXTENDED=ON"
#endif

using Extended = long double;

// True where Extended is the coprocessor's own format, so that x87 code (the
// batch kernel, tests that read the coprocessor's state) may take its bytes.
inline constexpr bool EXTENDED_IS_X87 = true;

// Rounds an extended result to the double it is stored as. The store is
// followed by a wait for the coprocessor, so that an overflow trapped by the
// store is delivered here, where the original's surfaced, and not at some
// later x87 instruction that may never come.
inline double to_double(Extended value) {
  double stored;
  asm volatile("fstpl %0\n\tfwait" : "=m"(stored) : "t"(value) : "st");
  return stored;
}

namespace ext {

inline Extended fabs(Extended v) { return std::fabs(v); }
inline Extended fmax(Extended a, Extended b) { return std::fmax(a, b); }
inline Extended fmin(Extended a, Extended b) { return std::fmin(a, b); }
inline Extended sqrt(Extended v) { return std::sqrt(v); }
inline bool isnan(Extended v) { return std::isnan(v); }
inline bool isfinite(Extended v) { return std::isfinite(v); }
// a <= b and a >= b without the invalid operation an ordered comparison
// raises for a NaN: false then.
inline bool islessequal(Extended a, Extended b) { return std::islessequal(a, b); }
inline bool isgreaterequal(Extended a, Extended b) { return std::isgreaterequal(a, b); }
// Truncation toward zero; the caller has checked that the value has a 64-bit
// integer part.
inline std::int64_t truncate(Extended v) { return static_cast<std::int64_t>(v); }

}  // namespace ext

#else  // the software type

#include "arith/soft_extended.h"

using Extended = SoftExtended;

inline constexpr bool EXTENDED_IS_X87 = false;

// to_double is the soft type's own: it raises the overflow of a store beyond
// the double range itself.

// The special values, as for long double.
template <>
struct std::numeric_limits<SoftExtended> {
  static constexpr bool is_specialized = true;
  static constexpr bool has_infinity = true;
  static constexpr bool has_quiet_NaN = true;
  static constexpr int digits = 64;
  static constexpr int max_exponent = 16384;
  static constexpr int min_exponent = -16381;
  static constexpr SoftExtended infinity() { return soft::infinity(0); }
  static constexpr SoftExtended quiet_NaN() { return {soft::TOP | soft::QUIET, soft::SPECIAL_EXPONENT, 0}; }
  static constexpr SoftExtended max() { return {~std::uint64_t{0}, soft::MAX_EXPONENT, 0}; }
  static constexpr SoftExtended lowest() { return {~std::uint64_t{0}, soft::MAX_EXPONENT, 1}; }
  static constexpr SoftExtended min() { return {soft::TOP, soft::MIN_NORMAL_EXPONENT, 0}; }
  static constexpr SoftExtended denorm_min() { return {soft::TOP, soft::MIN_NORMAL_EXPONENT - 63, 0}; }
  static constexpr SoftExtended epsilon() { return {soft::TOP, -63, 0}; }
};

namespace ext {

inline Extended fabs(Extended v) { return ::fabs(v); }
// The larger, or the smaller, of two values; a NaN gives way to the other.
inline Extended fmax(Extended a, Extended b) { return ::isgreaterequal(a, b) || ::isnan(b) ? a : b; }
inline Extended fmin(Extended a, Extended b) { return ::islessequal(a, b) || ::isnan(b) ? a : b; }
inline Extended sqrt(Extended v) { return ::sqrt(v); }
inline bool isnan(Extended v) { return ::isnan(v); }
inline bool isfinite(Extended v) { return ::isfinite(v); }
inline bool islessequal(Extended a, Extended b) { return ::islessequal(a, b); }
inline bool isgreaterequal(Extended a, Extended b) { return ::isgreaterequal(a, b); }
inline std::int64_t truncate(Extended v) { return truncate_to_int64(v); }

}  // namespace ext

#endif

// Real to integer: truncation toward zero into a 64-bit integer, of which the
// low 16 bits remain (70000.7 gives 4464). A value with no 64-bit integer part
// (not a number, or magnitude 2^63 or more) is an invalid operation.
inline std::uint16_t to_low16(Extended value) {
  if (ext::isnan(value) || ext::fabs(value) >= Extended{9223372036854775808.0}) {
    raise_arithmetic_fault(ArithmeticFault::INVALID);
  }
  const std::int64_t whole = ext::truncate(value);
  return static_cast<std::uint16_t>(static_cast<std::uint64_t>(whole) & 0xFFFFu);
}

// An iteration count as the renderer and the parameter file take it.
inline std::uint16_t to_iteration_count(double max_iter) { return to_low16(max_iter); }

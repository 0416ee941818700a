// The coprocessor's rules: every real expression is evaluated in the 80-bit
// extended format (long double on x86-64) and rounded to double only where it
// is stored. Constants are the doubles the original program loaded, widened.
#pragma once

#include <cmath>
#include <cstdint>

#include "arith/faults.h"

using Extended = long double;

// Rounds an extended result to the double it is stored as. The store is
// followed by a wait for the coprocessor, so that an overflow trapped by the
// store is delivered here, where the original's surfaced, and not at some
// later x87 instruction that may never come.
inline double to_double(Extended value) {
  double stored;
  asm volatile("fstpl %0\n\tfwait" : "=m"(stored) : "t"(value) : "st");
  return stored;
}

// Real to integer: truncation toward zero into a 64-bit integer, of which the
// low 16 bits remain (70000.7 gives 4464). A value with no 64-bit integer part
// (not a number, or magnitude 2^63 or more) is an invalid operation.
inline std::uint16_t to_low16(Extended value) {
  if (std::isnan(value) || std::fabs(value) >= 9223372036854775808.0L) {
    raise_arithmetic_fault(ArithmeticFault::INVALID);
  }
  const auto whole = static_cast<std::int64_t>(value);
  return static_cast<std::uint16_t>(static_cast<std::uint64_t>(whole) & 0xFFFFu);
}

// An iteration count as the renderer and the parameter file take it.
inline std::uint16_t to_iteration_count(double max_iter) { return to_low16(max_iter); }

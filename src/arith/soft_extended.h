// SoftExtended: the x87's 80-bit extended format in integer arithmetic, for
// machines whose long double is something else. Every operation gives the
// x87's bits, and where the x87 with invalid operation, division by zero and
// overflow unmasked would trap, the program's arithmetic fault is raised here
// instead. The operators and functions below are those the program uses on
// Extended: + - * / and the six comparisons as the compiler emits them for
// long double (<, <=, >, >= raise invalid on a NaN; == and != only on a
// signalling one), the quiet comparisons of <cmath>, negation, fabs, sqrt,
// widening from double and integers, and rounding to double and truncation to
// a 64-bit integer.
#pragma once

#include <cstdint>

#include "arith/faults.h"
#include "arith/soft_extended_ops.h"
#include "arith/traps.h"

namespace soft {

// With the calling thread's faults masked the x87's masked result stands,
// as on the x87 itself.
[[gnu::cold, gnu::noinline]] inline void raise_fault(unsigned flags) {
  if (!faults_unmasked()) return;
  raise_arithmetic_fault((flags & INVALID_FLAG)  ? ArithmeticFault::INVALID
                         : (flags & DIVIDE_FLAG) ? ArithmeticFault::DIVIDED_BY_ZERO
                                                 : ArithmeticFault::OVERFLOWED);
}

// Raises the fault of the flags an operation left, if any, where the faults
// are unmasked; the operation must have run before (not as another argument
// of the same call).
template <class T>
[[gnu::always_inline]] constexpr T checked(T result, unsigned flags) {
  if (flags != 0) [[unlikely]]
    raise_fault(flags);
  return result;
}

}  // namespace soft

constexpr SoftExtended::SoftExtended(double value) {
  unsigned flags = 0;
  const SoftExtended result = soft::widen(value, flags);
  *this = soft::checked(result, flags);
}

template <class Integer, std::enable_if_t<std::is_integral_v<Integer>, int>>
constexpr SoftExtended::SoftExtended(Integer value) {
  if constexpr (std::is_unsigned_v<Integer> && sizeof(Integer) >= sizeof(std::int64_t)) {
    *this = soft::widen(static_cast<std::uint64_t>(value));
  } else {
    *this = soft::widen(static_cast<std::int64_t>(value));
  }
}

[[gnu::always_inline]] constexpr SoftExtended operator+(SoftExtended a, SoftExtended b) {
  unsigned flags = 0;
  const auto result = soft::add(a, b, 0, flags);
  return soft::checked(result, flags);
}
[[gnu::always_inline]] constexpr SoftExtended operator-(SoftExtended a, SoftExtended b) {
  unsigned flags = 0;
  const auto result = soft::add(a, b, 1, flags);
  return soft::checked(result, flags);
}
[[gnu::always_inline]] constexpr SoftExtended operator*(SoftExtended a, SoftExtended b) {
  unsigned flags = 0;
  const auto result = soft::multiply(a, b, flags);
  return soft::checked(result, flags);
}
constexpr SoftExtended operator/(SoftExtended a, SoftExtended b) {
  unsigned flags = 0;
  const auto result = soft::divide(a, b, flags);
  return soft::checked(result, flags);
}
// Negation and the absolute value change the sign alone, of a NaN too.
[[gnu::always_inline]] constexpr SoftExtended operator-(SoftExtended a) {
  return {a.significand, a.exponent, a.negative ^ 1};
}
[[gnu::always_inline]] constexpr SoftExtended operator+(SoftExtended a) { return a; }
constexpr SoftExtended& operator+=(SoftExtended& a, SoftExtended b) { return a = a + b; }
constexpr SoftExtended& operator-=(SoftExtended& a, SoftExtended b) { return a = a - b; }
constexpr SoftExtended& operator*=(SoftExtended& a, SoftExtended b) { return a = a * b; }
constexpr SoftExtended& operator/=(SoftExtended& a, SoftExtended b) { return a = a / b; }

[[gnu::always_inline]] constexpr soft::Order checked_order(SoftExtended a, SoftExtended b, bool signalling) {
  unsigned flags = 0;
  const auto result = soft::compare(a, b, signalling, flags);
  return soft::checked(result, flags);
}
[[gnu::always_inline]] constexpr bool operator==(SoftExtended a, SoftExtended b) {
  if (!soft::is_special(a) && !soft::is_special(b)) [[likely]] {
    return a.significand == b.significand &&
           (a.significand == 0 || (a.exponent == b.exponent && a.negative == b.negative));
  }
  return checked_order(a, b, false) == soft::Order::EQUAL;
}
[[gnu::always_inline]] constexpr bool operator!=(SoftExtended a, SoftExtended b) { return !(a == b); }
[[gnu::always_inline]] constexpr bool operator<(SoftExtended a, SoftExtended b) {
  return checked_order(a, b, true) == soft::Order::LESS;
}
[[gnu::always_inline]] constexpr bool operator>(SoftExtended a, SoftExtended b) {
  return checked_order(a, b, true) == soft::Order::GREATER;
}
[[gnu::always_inline]] constexpr bool operator<=(SoftExtended a, SoftExtended b) {
  const soft::Order order = checked_order(a, b, true);
  return order == soft::Order::LESS || order == soft::Order::EQUAL;
}
[[gnu::always_inline]] constexpr bool operator>=(SoftExtended a, SoftExtended b) {
  const soft::Order order = checked_order(a, b, true);
  return order == soft::Order::GREATER || order == soft::Order::EQUAL;
}

// The quiet comparisons of <cmath>: a NaN gives false, and raises nothing
// unless it is a signalling one.
[[gnu::always_inline]] constexpr bool isgreaterequal(SoftExtended a, SoftExtended b) {
  const soft::Order order = checked_order(a, b, false);
  return order == soft::Order::GREATER || order == soft::Order::EQUAL;
}
[[gnu::always_inline]] constexpr bool isgreater(SoftExtended a, SoftExtended b) {
  return checked_order(a, b, false) == soft::Order::GREATER;
}
[[gnu::always_inline]] constexpr bool islessequal(SoftExtended a, SoftExtended b) { return isgreaterequal(b, a); }
[[gnu::always_inline]] constexpr bool isless(SoftExtended a, SoftExtended b) { return isgreater(b, a); }

constexpr bool isnan(SoftExtended x) { return soft::is_not_a_number(x); }
constexpr bool isinf(SoftExtended x) { return soft::is_inf(x); }
constexpr bool isfinite(SoftExtended x) { return !soft::is_special(x); }
constexpr bool signbit(SoftExtended x) { return x.negative != 0; }
constexpr SoftExtended fabs(SoftExtended x) { return {x.significand, x.exponent, 0}; }

constexpr SoftExtended sqrt(SoftExtended x) {
  unsigned flags = 0;
  const auto result = soft::square_root(x, flags);
  return soft::checked(result, flags);
}

// x * x, a little faster than the product.
[[gnu::always_inline]] constexpr SoftExtended square(SoftExtended x) {
  unsigned flags = 0;
  const auto result = soft::square(x, flags);
  return soft::checked(result, flags);
}

// x + x, quicker than the sum.
[[gnu::always_inline]] constexpr SoftExtended twice(SoftExtended x) {
  if (soft::is_special(x) || x.significand == 0 || x.exponent >= soft::MAX_EXPONENT) [[unlikely]]
    return x + x;
  return {x.significand, x.exponent + 1, x.negative};
}

// Rounded to the double it is stored as; beyond the double range the store
// overflows, as the x87's does.
constexpr double to_double(SoftExtended x) {
  unsigned flags = 0;
  const auto result = soft::narrow(x, flags);
  return soft::checked(result, flags);
}

// Truncated toward zero; a value with no 64-bit integer part is an invalid
// operation.
constexpr std::int64_t truncate_to_int64(SoftExtended x) {
  unsigned flags = 0;
  const auto result = soft::truncate(x, flags);
  return soft::checked(result, flags);
}

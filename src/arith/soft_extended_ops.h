// The software extended format's arithmetic: addition, multiplication,
// division, square root and comparison, each with the x87's result (its
// exceptions masked) and the exceptions it raises, in round to nearest even
// with the full 64-bit precision.
#pragma once

#include "arith/soft_extended_core.h"

namespace soft {

// Infinities and NaNs in a sum: a NaN wins; infinities of opposite signs are
// an invalid operation.
constexpr SoftExtended add_special(SoftExtended a, SoftExtended b, std::uint32_t b_negative, unsigned& flags) {
  if (is_not_a_number(a) || is_not_a_number(b)) return nan_result(a, b, flags);
  if (is_inf(a) && is_inf(b)) return a.negative == b_negative ? a : invalid(flags);
  if (is_inf(a)) return a;
  return {b.significand, b.exponent, b_negative};
}

// a + b, with b's sign flipped when flip is 1 (a subtraction; a NaN keeps
// its sign either way).
[[gnu::always_inline]] constexpr SoftExtended add(SoftExtended a, SoftExtended b, std::uint32_t flip, unsigned& flags) {
  const std::uint32_t b_negative = b.negative ^ flip;
  if (is_special(a) || is_special(b)) [[unlikely]]
    return add_special(a, b, b_negative, flags);
  if (((a.significand & b.significand) >> 63) == 0) [[unlikely]] {
    if (b.significand == 0) return a.significand == 0 ? zero(a.negative & b_negative) : a;
    return {b.significand, b.exponent, b_negative};
  }
  // big is the operand of the larger magnitude. Every choice on the common
  // path is made without a branch: the signs of a kernel's values change
  // from one iteration to the next, and a mispredicted branch costs more
  // than the whole sum.
  const bool swap = (a.exponent < b.exponent) | ((a.exponent == b.exponent) & (a.significand < b.significand));
  const std::uint64_t big = swap ? b.significand : a.significand;
  const std::uint64_t small = swap ? a.significand : b.significand;
  const std::int32_t big_exponent = swap ? b.exponent : a.exponent;
  const std::uint32_t negative = swap ? b_negative : a.negative;
  const int distance = swap ? b.exponent - a.exponent : a.exponent - b.exponent;
  if (distance < 64) [[likely]] {
    // The smaller operand fits the 128 bits whole: no bit is lost yet. A
    // difference adds its two's complement.
    const std::uint64_t unlike = a.negative ^ b_negative;
    const std::uint64_t mask = 0 - unlike;
    const std::uint64_t aligned_hi = (small >> distance) ^ mask;
    const std::uint64_t aligned_lo = ((small << (63 - distance)) << 1) ^ mask;
    const std::uint64_t lo = aligned_lo + unlike;
    const std::uint64_t hi_in = aligned_hi + (lo < aligned_lo);  // no carry out: aligned_hi < 2^63 or all ones
    const std::uint64_t hi = big + hi_in;
    const std::uint64_t carry = (hi < big) & (unlike ^ 1);
    if (hi != 0) [[likely]] {
      // A carry takes one place right (the bit shifted out kept as sticky);
      // otherwise the leading zeros of a difference go left.
      const int lz = leading_zeros(hi);
      const std::uint64_t right_hi = (hi >> 1) | TOP, right_lo = (hi << 63) | (lo >> 1) | (lo & 1);
      const std::uint64_t left_hi = (hi << lz) | ((lo >> 1) >> (63 - lz)), left_lo = lo << lz;
      return round_wide(negative, big_exponent + (carry ? 1 : -lz),
                        Wide{carry ? right_hi : left_hi, carry ? right_lo : left_lo}, flags);
    }
  }
  const Wide aligned = shift_right_jamming(Wide{small, 0}, distance);
  if (a.negative == b_negative) {
    std::uint64_t carry = 0;
    Wide sum = add(Wide{big, 0}, aligned, carry);
    if (carry) {
      sum = shift_right_jamming(sum, 1);
      sum.hi |= TOP;
    }
    return round_wide(negative, big_exponent + static_cast<std::int32_t>(carry), sum, flags);
  }
  Wide difference = subtract(Wide{big, 0}, aligned);
  if (is_zero(difference)) return zero(0);
  const int lz = leading_zeros(difference);
  return round_wide(negative, big_exponent - lz, shift_left(difference, lz), flags);
}

constexpr SoftExtended multiply_special(SoftExtended a, SoftExtended b, unsigned& flags) {
  if (is_not_a_number(a) || is_not_a_number(b)) return nan_result(a, b, flags);
  if (is_zero(a) || is_zero(b)) return invalid(flags);  // zero times infinity
  return infinity(a.negative ^ b.negative);
}

// The product of two significands, exponents summed: mag's top bit is set
// after at most one shift.
[[gnu::always_inline]] constexpr SoftExtended round_product(std::uint32_t negative, std::int32_t e, Wide product,
                                                            unsigned& flags) {
  const std::uint64_t low = 1 - (product.hi >> 63);  // 1 when the top bit is clear
  product.hi = (product.hi << low) | ((product.lo >> 63) & low);
  product.lo <<= low;
  return round_wide(negative, e + 1 - static_cast<std::int32_t>(low), product, flags);
}

[[gnu::always_inline]] constexpr SoftExtended multiply(SoftExtended a, SoftExtended b, unsigned& flags) {
  const std::uint32_t negative = a.negative ^ b.negative;
  if (is_special(a) || is_special(b)) [[unlikely]]
    return multiply_special(a, b, flags);
  if (((a.significand & b.significand) >> 63) == 0) [[unlikely]]
    return zero(negative);
  return round_product(negative, a.exponent + b.exponent, multiply(a.significand, b.significand), flags);
}

// x * x: the same bits as multiply(x, x), with less to test.
[[gnu::always_inline]] constexpr SoftExtended square(SoftExtended x, unsigned& flags) {
  if (is_special(x)) [[unlikely]]
    return multiply_special(x, x, flags);
  if (x.significand == 0) [[unlikely]]
    return zero(0);
  return round_product(0, x.exponent + x.exponent, multiply(x.significand, x.significand), flags);
}

constexpr SoftExtended divide(SoftExtended a, SoftExtended b, unsigned& flags) {
  const std::uint32_t negative = a.negative ^ b.negative;
  if (is_special(a) || is_special(b)) {
    if (is_not_a_number(a) || is_not_a_number(b)) return nan_result(a, b, flags);
    if (is_inf(a)) return is_inf(b) ? invalid(flags) : infinity(negative);
    return zero(negative);  // finite over infinity
  }
  if (b.significand == 0) {
    if (a.significand == 0) return invalid(flags);
    flags |= DIVIDE_FLAG;
    return infinity(negative);
  }
  if (a.significand == 0) return zero(negative);
  // The numerator shifted so that the quotient has exactly 64 bits; the
  // remainder against half the divisor gives the rounding.
  const bool at_least = a.significand >= b.significand;
  const Wide numerator = at_least ? Wide{a.significand >> 1, a.significand << 63} : Wide{a.significand, 0};
  std::uint64_t remainder = 0;
  const std::uint64_t quotient = divide(numerator, b.significand, remainder);
  const std::uint64_t rest = b.significand - remainder;
  const std::uint64_t below = remainder == 0 ? 0 : remainder < rest ? 1 : remainder == rest ? TOP : TOP | 1;
  return round_wide(negative, a.exponent - b.exponent - (at_least ? 0 : 1), Wide{quotient, below}, flags);
}

constexpr SoftExtended square_root(SoftExtended x, unsigned& flags) {
  if (is_special(x)) {
    if (is_not_a_number(x)) return nan_result(x, flags);
    return x.negative ? invalid(flags) : x;
  }
  if (x.significand == 0) return x;
  if (x.negative) return invalid(flags);
  // x = m * 2^(2k) with m below 2^128; the root of m, a digit at a time.
  const bool odd = (x.exponent & 1) != 0;
  const Wide m = odd ? Wide{x.significand, 0} : Wide{x.significand >> 1, x.significand << 63};
  std::uint64_t root = 0;
  Wide remainder{0, 0};
  for (int digit = 63; digit >= 0; --digit) {
    const std::uint64_t pair = digit >= 32 ? (m.hi >> (2 * (digit - 32))) & 3 : (m.lo >> (2 * digit)) & 3;
    remainder = shift_left(remainder, 2);
    remainder.lo |= pair;
    const Wide trial = shift_left(Wide{0, root}, 2);
    const Wide candidate{trial.hi, trial.lo | 1};
    root <<= 1;
    if (!less(remainder, candidate)) {
      remainder = subtract(remainder, candidate);
      root |= 1;
    }
  }
  // m lies between root^2 and (root + 1)^2 and never on the midpoint: round
  // up when the remainder passes root.
  if (less(Wide{0, root}, remainder)) ++root;
  return {root, odd ? (x.exponent - 1) / 2 : x.exponent / 2, 0};
}

enum class Order { LESS, EQUAL, GREATER, UNORDERED };

// The order of a and b. A NaN makes them unordered, raising invalid in a
// signalling comparison (<, <=, >, >=), and in a quiet one only for a
// signalling NaN. Zeros of both signs are equal.
[[gnu::always_inline]] constexpr Order compare(SoftExtended a, SoftExtended b, bool signalling, unsigned& flags) {
  if ((is_special(a) || is_special(b)) && (is_not_a_number(a) || is_not_a_number(b))) [[unlikely]] {
    if (signalling || is_signalling(a) || is_signalling(b) || is_unsupported(a) || is_unsupported(b)) {
      flags |= INVALID_FLAG;
    }
    return Order::UNORDERED;
  }
  const bool a_zero = a.significand == 0, b_zero = b.significand == 0;
  if (a_zero && b_zero) return Order::EQUAL;
  if (a.negative != b.negative) return a.negative ? Order::LESS : Order::GREATER;
  if (!a_zero && !b_zero && a.exponent == b.exponent && a.significand == b.significand) return Order::EQUAL;
  const bool magnitude_less =
      a_zero || (!b_zero && (a.exponent < b.exponent || (a.exponent == b.exponent && a.significand < b.significand)));
  return magnitude_less != static_cast<bool>(a.negative) ? Order::LESS : Order::GREATER;
}

}  // namespace soft

// The software extended format: the x87's 80-bit numbers (sign, 15-bit
// exponent, 64-bit significand with an explicit integer bit) kept unpacked,
// so that a chain of operations never packs and unpacks in between, and the
// rounding and conversions every operation shares. Everything here reports
// the exceptions an operation raises in a set of flags and returns the result
// the x87 gives with them masked; soft_extended.h turns the flags into the
// program's faults.
#pragma once

#include <cstdint>
#include <type_traits>

#include "arith/soft_wide.h"

// A finite non-zero value is significand * 2^(exponent - 63) with the
// significand's top bit set, whatever the size (the x87's subnormals are kept
// normalised here, with an exponent below -16382). A zero has significand 0
// (and any exponent below SPECIAL_EXPONENT). Infinities and NaNs have
// SPECIAL_EXPONENT; an infinity's significand is exactly the top bit. The
// encodings the x87 refuses as operands (unnormals, pseudo-infinities,
// pseudo-NaNs) keep their bits with an exponent of UNSUPPORTED_EXPONENT plus
// their exponent field.
struct SoftExtended {
  std::uint64_t significand = 0;
  std::int32_t exponent = 0;
  std::uint32_t negative = 0;  // 0 or 1

  SoftExtended() = default;
  constexpr SoftExtended(std::uint64_t s, std::int32_t e, std::uint32_t n) : significand(s), exponent(e), negative(n) {}
  // Widening, as the x87 loads a double or an integer (soft_extended.h).
  constexpr SoftExtended(double value);
  template <class Integer, std::enable_if_t<std::is_integral_v<Integer>, int> = 0>
  constexpr SoftExtended(Integer value);
};

// An x87 register's bits: the sign and exponent word and the significand.
struct ExtendedBits {
  std::uint16_t sign_exponent;
  std::uint64_t significand;
  friend constexpr bool operator==(ExtendedBits, ExtendedBits) = default;
};

namespace soft {

// The exceptions the program unmasks.
inline constexpr unsigned INVALID_FLAG = 1, DIVIDE_FLAG = 2, OVERFLOW_FLAG = 4;

inline constexpr std::uint64_t TOP = 0x8000000000000000u;
inline constexpr std::uint64_t QUIET = 0x4000000000000000u;
inline constexpr std::int32_t MAX_EXPONENT = 16383;
inline constexpr std::int32_t MIN_NORMAL_EXPONENT = -16382;
inline constexpr std::int32_t SPECIAL_EXPONENT = 0x40000;
inline constexpr std::int32_t UNSUPPORTED_EXPONENT = 0x80000;

constexpr bool is_special(SoftExtended x) { return x.exponent >= SPECIAL_EXPONENT; }
constexpr bool is_unsupported(SoftExtended x) { return x.exponent >= UNSUPPORTED_EXPONENT; }
constexpr bool is_inf(SoftExtended x) { return x.exponent == SPECIAL_EXPONENT && x.significand == TOP; }
constexpr bool is_nan(SoftExtended x) { return x.exponent == SPECIAL_EXPONENT && x.significand != TOP; }
constexpr bool is_signalling(SoftExtended x) { return is_nan(x) && (x.significand & QUIET) == 0; }
constexpr bool is_zero(SoftExtended x) { return x.significand == 0 && !is_special(x); }
// A NaN, or an operand the x87 refuses.
constexpr bool is_not_a_number(SoftExtended x) { return is_special(x) && !is_inf(x); }

constexpr SoftExtended zero(std::uint32_t negative) { return {0, 0, negative}; }
constexpr SoftExtended infinity(std::uint32_t negative) { return {TOP, SPECIAL_EXPONENT, negative}; }
// The x87's default NaN, the result of an invalid operation.
constexpr SoftExtended default_nan() { return {TOP | QUIET, SPECIAL_EXPONENT, 1}; }

constexpr SoftExtended invalid(unsigned& flags) {
  flags |= INVALID_FLAG;
  return default_nan();
}

// The NaN an operation with a NaN operand returns: a signalling NaN raises
// invalid; a quiet NaN wins over a signalling one, and between two of the
// same kind the larger significand (on a tie, the positive one). An operand the x87
// refuses gives the default NaN.
constexpr SoftExtended nan_result(SoftExtended a, SoftExtended b, unsigned& flags) {
  if (is_unsupported(a) || is_unsupported(b)) return invalid(flags);
  const bool a_nan = is_nan(a), b_nan = is_nan(b);
  if (is_signalling(a) || is_signalling(b)) flags |= INVALID_FLAG;
  SoftExtended pick = a_nan ? a : b;
  if (a_nan && b_nan) {
    const bool a_quiet = (a.significand & QUIET) != 0, b_quiet = (b.significand & QUIET) != 0;
    if (a_quiet != b_quiet) {
      pick = a_quiet ? a : b;
    } else if (b.significand > a.significand || (b.significand == a.significand && a.negative)) {
      pick = b;
    }
  }
  pick.significand |= QUIET;
  return pick;
}

constexpr SoftExtended nan_result(SoftExtended a, unsigned& flags) {
  if (is_unsupported(a)) return invalid(flags);
  if (is_signalling(a)) flags |= INVALID_FLAG;
  a.significand |= QUIET;
  return a;
}

// The result below the normal range: the exact value mag * 2^(e - 127)
// rounded to a multiple of the smallest subnormal, 2^-16445, ties to even.
constexpr SoftExtended round_tiny(std::uint32_t negative, std::int32_t e, Wide mag) {
  const Wide s = shift_right_jamming(mag, 62 + (MIN_NORMAL_EXPONENT - e));
  std::uint64_t kept = (s.lo >> 2) | (s.hi << 62);
  const std::uint64_t low = s.lo & 3;
  kept += (low >> 1) & ((low & 1) | (kept & 1));
  if (kept == 0) return zero(negative);
  const int lz = leading_zeros(kept);
  return {kept << lz, MIN_NORMAL_EXPONENT - lz, negative};
}

// The exact value mag * 2^(e - 127), mag with its top bit set, rounded to the
// format, ties to even; beyond the range it overflows to an infinity.
[[gnu::always_inline]] constexpr SoftExtended round_wide(std::uint32_t negative, std::int32_t e, Wide mag,
                                                         unsigned& flags) {
  if (e < MIN_NORMAL_EXPONENT) [[unlikely]]
    return round_tiny(negative, e, mag);
  std::uint64_t kept = mag.hi;
  kept += (mag.lo >> 63) & (static_cast<std::uint64_t>((mag.lo << 1) != 0) | (kept & 1));
  const std::uint64_t carried = kept == 0;
  kept |= carried << 63;
  e += static_cast<std::int32_t>(carried);
  if (e > MAX_EXPONENT) [[unlikely]] {
    flags |= OVERFLOW_FLAG;
    return infinity(negative);
  }
  return {kept, e, negative};
}

// From an x87 register's bits. A pseudo-denormal (exponent field 0 with the
// integer bit set) is the value it stands for, so that it comes out of any
// operation normalised.
constexpr SoftExtended from_bits(ExtendedBits bits) {
  const std::uint32_t negative = bits.sign_exponent >> 15;
  const std::int32_t field = bits.sign_exponent & 0x7FFF;
  const std::uint64_t s = bits.significand;
  if (field == 0) {
    if (s == 0) return zero(negative);
    const int lz = leading_zeros(s);
    return {s << lz, MIN_NORMAL_EXPONENT - lz, negative};
  }
  if ((s & TOP) == 0) return {s, UNSUPPORTED_EXPONENT + field, negative};
  if (field == 0x7FFF) return {s, SPECIAL_EXPONENT, negative};
  return {s, field - 16383, negative};
}

constexpr ExtendedBits to_bits(SoftExtended x) {
  const auto sign = static_cast<std::uint16_t>(x.negative << 15);
  if (is_unsupported(x)) return {static_cast<std::uint16_t>(sign | (x.exponent - UNSUPPORTED_EXPONENT)), x.significand};
  if (is_special(x)) return {static_cast<std::uint16_t>(sign | 0x7FFF), x.significand};
  if (x.significand == 0) return {sign, 0};
  if (x.exponent < MIN_NORMAL_EXPONENT) return {sign, x.significand >> (MIN_NORMAL_EXPONENT - x.exponent)};
  return {static_cast<std::uint16_t>(sign | (x.exponent + 16383)), x.significand};
}

// A double, exactly; a signalling NaN raises invalid and comes out quiet.
constexpr SoftExtended widen(double value, unsigned& flags) {
  const auto bits = __builtin_bit_cast(std::uint64_t, value);
  const auto negative = static_cast<std::uint32_t>(bits >> 63);
  const auto field = static_cast<std::int32_t>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & 0xFFFFFFFFFFFFFu;
  if (field == 0) {
    if (fraction == 0) return zero(negative);
    const int lz = leading_zeros(fraction);
    return {fraction << lz, -1011 - lz, negative};
  }
  if (field == 0x7FF) {
    if (fraction == 0) return infinity(negative);
    if ((fraction >> 51) == 0) flags |= INVALID_FLAG;
    return {TOP | QUIET | (fraction << 11), SPECIAL_EXPONENT, negative};
  }
  return {TOP | (fraction << 11), field - 1023, negative};
}

// An integer, exactly.
constexpr SoftExtended widen(std::int64_t value) {
  if (value == 0) return zero(0);
  const std::uint32_t negative = value < 0;
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  const int lz = leading_zeros(magnitude);
  return {magnitude << lz, 63 - lz, negative};
}

constexpr SoftExtended widen(std::uint64_t magnitude) {
  if (magnitude == 0) return zero(0);
  const int lz = leading_zeros(magnitude);
  return {magnitude << lz, 63 - lz, 0};
}

// Rounded to a double, ties to even, as the x87 stores one: beyond the
// double range it overflows; below it, it rounds to a subnormal or zero.
constexpr double narrow(SoftExtended x, unsigned& flags) {
  const std::uint64_t sign = static_cast<std::uint64_t>(x.negative) << 63;
  std::uint64_t bits = sign;
  if (is_special(x)) {
    if (is_inf(x)) {
      bits |= 0x7FF0000000000000u;
    } else if (is_unsupported(x)) {
      flags |= INVALID_FLAG;
      bits = 0xFFF8000000000000u;
    } else {
      if ((x.significand & QUIET) == 0) flags |= INVALID_FLAG;
      bits |= 0x7FF8000000000000u | ((x.significand >> 11) & 0xFFFFFFFFFFFFFu);
    }
  } else if (x.significand != 0) {
    std::int32_t e = x.exponent;
    if (e >= -1022) {
      std::uint64_t kept = x.significand >> 11;
      const std::uint64_t rest = x.significand & 0x7FF;
      kept += (rest >> 10) & (static_cast<std::uint64_t>((rest & 0x3FF) != 0) | (kept & 1));
      if (kept >> 53) kept >>= 1, ++e;
      if (e > 1023) {
        flags |= OVERFLOW_FLAG;
        bits |= 0x7FF0000000000000u;
      } else {
        bits |= (static_cast<std::uint64_t>(e + 1023) << 52) | (kept & 0xFFFFFFFFFFFFFu);
      }
    } else {
      // A subnormal: the unit is 2^-1074, and a carry into the exponent
      // field makes the smallest normal double.
      const Wide s = shift_right_jamming(Wide{x.significand, 0}, 62 + 11 + (-1022 - e));
      std::uint64_t kept = s.lo >> 2;
      const std::uint64_t low = s.lo & 3;
      kept += (low >> 1) & ((low & 1) | (kept & 1));
      bits |= kept;
    }
  }
  return __builtin_bit_cast(double, bits);
}

// Truncated toward zero to a 64-bit integer; what has no such integer (not a
// number, or beyond the range) raises invalid and gives the x87's integer
// indefinite, the most negative integer.
constexpr std::int64_t truncate(SoftExtended x, unsigned& flags) {
  constexpr std::int64_t INDEFINITE = static_cast<std::int64_t>(TOP);
  if (is_special(x)) {
    flags |= INVALID_FLAG;
    return INDEFINITE;
  }
  if (x.significand == 0 || x.exponent < 0) return 0;
  if (x.exponent >= 63) {
    if (!(x.exponent == 63 && x.significand == TOP && x.negative)) flags |= INVALID_FLAG;
    return INDEFINITE;
  }
  const std::uint64_t magnitude = x.significand >> (63 - x.exponent);
  return x.negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
}

}  // namespace soft

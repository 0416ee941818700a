// Unsigned 128-bit arithmetic for the software extended format: the few
// operations it needs on a significand and its guard bits. Where the compiler
// has unsigned __int128 they use it (the product only where it is an
// instruction); with ZOOMREEL_SOFT_NO_INT128 defined (or where it is missing)
// they are built from 64-bit halves, and both give the same bits.
#pragma once

#include <cstdint>

#if defined(__SIZEOF_INT128__) && !defined(ZOOMREEL_SOFT_NO_INT128)
#define ZOOMREEL_SOFT_INT128 1
#endif
// WebAssembly has no instruction for the 128-bit product of two words: a
// product of unsigned __int128 becomes a call of the compiler's library
// routine there, which returns its result through memory and costs the
// kernel more than the four products of the halves inline.
#if defined(ZOOMREEL_SOFT_INT128) && !defined(__wasm__)
#define ZOOMREEL_SOFT_INT128_PRODUCT 1
#endif

namespace soft {

struct Wide {
  std::uint64_t hi;
  std::uint64_t lo;
};

// Leading zeros of a non-zero word.
[[gnu::always_inline]] constexpr int leading_zeros(std::uint64_t x) { return __builtin_clzll(x); }

#if defined(ZOOMREEL_SOFT_INT128)
__extension__ using U128 = unsigned __int128;
[[gnu::always_inline]] constexpr U128 join(Wide w) { return (static_cast<U128>(w.hi) << 64) | w.lo; }
[[gnu::always_inline]] constexpr Wide split(U128 v) {
  return {static_cast<std::uint64_t>(v >> 64), static_cast<std::uint64_t>(v)};
}
#endif

// The exact product of two words.
[[gnu::always_inline]] constexpr Wide multiply(std::uint64_t a, std::uint64_t b) {
#if defined(ZOOMREEL_SOFT_INT128_PRODUCT)
  return split(static_cast<U128>(a) * b);
#else
  const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFFu)};
#endif
}

// a + b; carry gets the bit that leaves the top.
[[gnu::always_inline]] constexpr Wide add(Wide a, Wide b, std::uint64_t& carry) {
  const std::uint64_t lo = a.lo + b.lo;
  const std::uint64_t c0 = lo < a.lo;
  const std::uint64_t hi = a.hi + b.hi;
  const std::uint64_t c1 = hi < a.hi;
  const std::uint64_t hi2 = hi + c0;
  carry = c1 | (hi2 < hi);
  return {hi2, lo};
}

// a - b, for a >= b.
[[gnu::always_inline]] constexpr Wide subtract(Wide a, Wide b) { return {a.hi - b.hi - (a.lo < b.lo), a.lo - b.lo}; }

[[gnu::always_inline]] constexpr bool less(Wide a, Wide b) { return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo); }
[[gnu::always_inline]] constexpr bool is_zero(Wide a) { return (a.hi | a.lo) == 0; }

// a << n, 0 <= n < 128.
[[gnu::always_inline]] constexpr Wide shift_left(Wide a, int n) {
  if (n == 0) return a;
  if (n >= 64) return {a.lo << (n - 64), 0};
  return {(a.hi << n) | (a.lo >> (64 - n)), a.lo << n};
}

// a >> n with every bit shifted out folded into the lowest bit, so that a
// rounding further up still sees that something was there; n >= 0.
[[gnu::always_inline]] constexpr Wide shift_right_jamming(Wide a, int n) {
  if (n == 0) return a;
  if (n >= 128) return {0, static_cast<std::uint64_t>(!is_zero(a))};
  if (n >= 64) {
    const std::uint64_t lost = a.lo | (n > 64 ? a.hi << (128 - n) : 0);
    return {0, (n > 64 ? a.hi >> (n - 64) : a.hi) | (lost != 0)};
  }
  const std::uint64_t lost = a.lo << (64 - n);
  return {a.hi >> n, (a.lo >> n) | (a.hi << (64 - n)) | (lost != 0)};
}

// Leading zeros of a non-zero value.
[[gnu::always_inline]] constexpr int leading_zeros(Wide a) {
  return a.hi != 0 ? leading_zeros(a.hi) : 64 + leading_zeros(a.lo);
}

// (num.hi:num.lo) / d for num.hi < d, so that the quotient fits a word;
// remainder gets the rest.
constexpr std::uint64_t divide(Wide num, std::uint64_t d, std::uint64_t& remainder) {
#if defined(ZOOMREEL_SOFT_INT128)
  const U128 n = join(num);
  remainder = static_cast<std::uint64_t>(n % d);
  return static_cast<std::uint64_t>(n / d);
#else
  // One quotient bit at a time: the running remainder stays below d, and a
  // bit that leaves its top means it is at least d.
  std::uint64_t r = num.hi, q = 0;
  for (int bit = 63; bit >= 0; --bit) {
    const std::uint64_t top = r >> 63;
    r = (r << 1) | ((num.lo >> bit) & 1);
    q <<= 1;
    if (top != 0 || r >= d) {
      r -= d;
      q |= 1;
    }
  }
  remainder = r;
  return q;
#endif
}

}  // namespace soft

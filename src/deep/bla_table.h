// Bilinear approximation of runs of the reference orbit: for a run of l
// iterations from reference index m, z_{m+l} ~ A z_m + B c while |z_m| < R.
// A run of one is A = 2 Z_m, B = 1, R = eps |2 Z_m| (the step's z^2 is then
// below eps of its 2 Z z); two neighbouring runs x then y merge into
// A = A_y A_x, B = A_y B_x + B_y, R = max(0, min(R_x, (R_y - |B_x| |c|max) / |A_x|)).
// Runs of 2^k iterations start at m = 1 + j 2^k; runs of one are taken by a
// plain perturbation step instead and not kept.
//
// The runs are kept by where they start, so that a pixel's search at one
// index reads neighbouring memory: from = m - 1 holds its runs of 2, 4, ...
// up to 2^ctz(from) at levels + (from - 1) - popcount(from - 1) onwards
// (the runs from 0, all levels of them, come first), with empty places
// where a run would pass the orbit's end or the table ends.
//
// The table is of the pixels' type: the extended format, or the wide-exponent
// numbers for frames past its range (whose runs' A grow beyond it and whose
// radii fall below it).
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "arith/extended.h"
#include "deep/reference_orbit.h"
#include "deep/wide.h"

template <class T>
struct BasicBlaStep {
  T a_re, a_im, b_re, b_im;
  T radius_squared;  // R^2: 0 where the run is of no use
};

// An order of squared magnitudes, non-decreasing in the value, for choosing
// a run by orders alone wherever they differ (equal orders say nothing, and
// the values are compared). In the extended format it is the stored
// exponent field, which puts 0 and the subnormals lowest and the infinities
// and NaNs highest; the wide numbers give every value one order, so that
// their values are always compared.
inline int squared_order(Extended x2) {
#if !ZOOMREEL_SOFT_EXTENDED
  std::uint16_t sign_exponent;
  std::memcpy(&sign_exponent, reinterpret_cast<const unsigned char*>(&x2) + 8, sizeof sign_exponent);
  return sign_exponent & 0x7FFF;
#else
  // The unpacked exponent, exact for subnormals too; a zero's says nothing.
  return x2 == Extended{0.0} ? std::numeric_limits<std::int16_t>::min() + 1 : x2.exponent;
#endif
}
inline int squared_order(const Wide&) { return 0; }

template <class T>
class BasicBlaTable {
 public:
  // Runs over the orbit for pixels no further than max_c from the reference.
  BasicBlaTable(const BasicReferenceOrbit<T>& orbit, T max_c);

  // The longest run from reference index m (m >= 1) valid for a z of squared
  // magnitude z2 that takes at most `most` iterations, and its length; null
  // when there is none longer than one iteration. A run's radius is never
  // larger than that of its first half, so the first run too short for z
  // ends the search. The run of 2 is tried against its radius, kept apart
  // (most steps of most pixels go no further); the longer ones by the orders
  // of their radii, which lie close together, and a run's own radius is
  // read only where the orders are equal.
  const BasicBlaStep<T>* longest(long m, const T& z2, long most, long& length) const {
    const long from = m - 1;
    if ((from & 1) != 0 || most < 2) return nullptr;
    const auto half = static_cast<std::size_t>(from >> 1);
    if (half >= first_radius_squared_.size() || !(z2 < first_radius_squared_[half])) return nullptr;
    std::size_t at;
    int count;
    place_of(from, at, count);
    const BasicBlaStep<T>* best = &steps_[at];
    length = 2;
    const int z_order = squared_order(z2);
    const std::size_t end = order_.size();
    ++at;
    for (int k = 1; k < count; ++k, ++at) {
      const long run = 2L << k;
      if (run > most || at >= end) break;
      const int r_order = order_[at];
      if (z_order > r_order) break;
      if (z_order == r_order && !(z2 < steps_[at].radius_squared)) break;
      best = &steps_[at];
      length = run;
    }
    return best;
  }

  // Brings the runs from index m towards the cache.
  void prefetch(long m) const {
    const long from = m - 1;
    if (from < 0 || (from & 1) != 0) return;
    std::size_t at;
    int count;
    place_of(from, at, count);
    if (at < order_.size()) __builtin_prefetch(&order_[at]);
  }

  std::size_t entries() const { return entries_; }
  // The bytes the table holds.
  std::size_t bytes() const {
    return steps_.capacity() * sizeof(BasicBlaStep<T>) + first_radius_squared_.capacity() * sizeof(T) +
           order_.capacity() * sizeof(std::int16_t);
  }

 private:
  static constexpr std::int16_t NO_RUN = std::numeric_limits<std::int16_t>::min();
  // Where the runs from `from` (even) begin, and how many places they have.
  void place_of(long from, std::size_t& at, int& count) const {
    if (from == 0) {
      at = 0, count = levels_;
      return;
    }
    const auto before = static_cast<std::uint64_t>(from - 1);
    at = static_cast<std::size_t>(levels_) + before - ones(before);
    count = __builtin_ctzll(static_cast<std::uint64_t>(from));
  }
  std::size_t place_of_start(long from) const {
    std::size_t at;
    int count;
    place_of(from, at, count);
    return at;
  }
  // The number of bits set, without the library call a machine with no
  // instruction for it makes.
  static std::uint64_t ones(std::uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555u);
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return (x * 0x0101010101010101u) >> 56;
  }

  int levels_ = 0;
  std::vector<BasicBlaStep<T>> steps_;
  // squared_order of each radius_squared; NO_RUN where it is 0 or the place
  // is empty.
  std::vector<std::int16_t> order_;
  std::vector<T> first_radius_squared_;  // of the run of 2 from 2 j, at j
  std::size_t entries_ = 0;
};

extern template class BasicBlaTable<Extended>;
extern template class BasicBlaTable<Wide>;

using BlaStep = BasicBlaStep<Extended>;
using BlaTable = BasicBlaTable<Extended>;
using WideBlaTable = BasicBlaTable<Wide>;

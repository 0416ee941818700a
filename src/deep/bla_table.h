// Bilinear approximation of runs of the reference orbit: for a run of l
// iterations from reference index m, z_{m+l} ~ A z_m + B c while |z_m| < R.
// A run of one is A = 2 Z_m, B = 1, R = eps |2 Z_m| (the step's z^2 is then
// below eps of its 2 Z z); two neighbouring runs x then y merge into
// A = A_y A_x, B = A_y B_x + B_y, R = max(0, min(R_x, (R_y - |B_x| |c|max) / |A_x|)).
// Runs of 2^k iterations start at m = 1 + j 2^k; runs of one are taken by a
// plain perturbation step instead and not kept.
//
// The table is of the pixels' type: the extended format, or the wide-exponent
// numbers for frames past its range (whose runs' A grow beyond it and whose
// radii fall below it).
#pragma once

#include <cstdint>
#include <vector>

#include "arith/extended.h"
#include "deep/reference_orbit.h"
#include "deep/wide.h"

template <class T>
struct BasicBlaStep {
  T a_re, a_im, b_re, b_im;
  T radius_squared;  // R^2: 0 where the run is of no use
};

template <class T>
class BasicBlaTable {
 public:
  // Runs over the orbit for pixels no further than max_c from the reference.
  BasicBlaTable(const BasicReferenceOrbit<T>& orbit, T max_c);

  // The longest run from reference index m (m >= 1) valid for a z of squared
  // magnitude z2 that takes at most `most` iterations, and its length; null
  // when there is none longer than one iteration.
  const BasicBlaStep<T>* longest(long m, const T& z2, long most, long& length) const {
    const long from = m - 1;
    const BasicBlaStep<T>* best = nullptr;
    for (std::size_t k = 0; k < levels_.size(); ++k) {
      const long run = 2L << k;
      if ((from & (run - 1)) != 0 || run > most) break;
      const auto& level = levels_[k];
      const auto j = static_cast<std::size_t>(from >> (k + 1));
      if (j >= level.size() || !(z2 < level[j].radius_squared)) break;
      best = &level[j];
      length = run;
    }
    return best;
  }

  std::size_t entries() const;

 private:
  std::vector<std::vector<BasicBlaStep<T>>> levels_;  // levels_[k]: runs of 2^(k+1)
};

extern template class BasicBlaTable<Extended>;
extern template class BasicBlaTable<Wide>;

using BlaStep = BasicBlaStep<Extended>;
using BlaTable = BasicBlaTable<Extended>;
using WideBlaTable = BasicBlaTable<Wide>;

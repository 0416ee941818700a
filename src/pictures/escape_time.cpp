#include "pictures/escape_time.h"

#include "arith/elementary.h"

namespace {

// 1 / ln 2 in the extended format: its two doubles summed there.
const Extended INVERSE_LN2 = Extended{0x1.71547652b82fep+0} + Extended{0x1.777d0ffda0d24p-56};

// Iterations a point may take after the explorer's escape (|z|^2 >= 9) to
// reach the smooth bailout; four suffice for any point of a view within the
// doubles' range that escaped near the set.
constexpr long SMOOTH_EXTRA = 64;

// The orbit of (X, Y): the explorer's iterations, operation for operation,
// with Brent's check for exactly repeating orbits, then on to the smooth
// bailout. With derivative, dz/dc beside it (dz_0 = 1, dz <- 2 z dz + 1).
template <bool derivative, bool cycles = true>
EscapeRecord follow(const PointInputs& in, Extended x, Extended y, Extended unit) {
  EscapeRecord record;
  Extended zr = x + in.param_re;
  Extended zi = y + in.param_im;
  Extended sr = squared(zr);
  Extended si = squared(zi);
  Extended dr = 1, di = 0;
  const long limit = effective_limit(in.limit);
  Extended saved_r = zr, saved_i = zi;
  long since_saved = 0, save_after = 1;
  const Extended bailout = SMOOTH_BAILOUT_SQUARED;
  long end = limit;  // the iteration at which the point is given up
  for (long n = 1; n < end; ++n) {
    if constexpr (derivative) {
      const Extended r = zr * dr - zi * di;
      const Extended i = zr * di + zi * dr;
      dr = doubled(r) + Extended{1};
      di = doubled(i);
    }
    iterate_once<Extended>(zr, zi, sr, si, x, y);
    if (record.count == 0) {
      if (escaped<Extended>(sr, si)) {
        record.count = static_cast<std::uint32_t>(n);
        end = n + 1 + SMOOTH_EXTRA;
      } else {
        if constexpr (!cycles) continue;
        if (zr == saved_r && zi == saved_i) return record;
        if (++since_saved == save_after) {
          saved_r = zr;
          saved_i = zi;
          since_saved = 0;
          save_after += save_after;
        }
        continue;
      }
    }
    const Extended size = si + sr;
    using std::isgreaterequal;
    if (!isgreaterequal(size, bailout)) continue;
    record.mu = static_cast<double>(n) + 1.0 - log2_log_modulus(size);
    if constexpr (derivative) {
      using std::fabs;
      using std::isfinite;
      using std::sqrt;
      // |z| ln|z| / |dz| = sqrt(size) * (ln size / 2) / |dz|.
      const Extended modulus = sqrt(size);
      const Extended d = extended_hypot(dr, di);
      const Extended estimate = modulus * (extended_log(size) * Extended{0.5}) / d / fabs(unit);
      if (isfinite(estimate) && isfinite(d)) record.distance = to_double(estimate);
    }
    return record;
  }
  // Escaped by the explorer's rule yet not out to the bailout (a view far
  // outside the set's neighbourhood): the time at |z|^2 = 9 stands in.
  if (record.count != 0) record.mu = static_cast<double>(record.count) + 1.0 - log2_log_modulus(Extended{9});
  return record;
}

}  // namespace

double log2_log_modulus(Extended size) {
  // log |z| = log(|z|^2) / 2; log2 t = log t / ln 2.
  const Extended log_modulus = extended_log(size) * Extended{0.5};
  return to_double(extended_log(log_modulus) * INVERSE_LN2);
}

double smooth_escape_time(const PointInputs& in, Extended x, Extended y) {
  return follow<false>(in, x, y, Extended{1}).mu;
}

EscapeRecord escape_record(const PointInputs& in, Extended x, Extended y, Extended unit) {
  return follow<true>(in, x, y, unit);
}

EscapeRecord escaping_record(const PointInputs& in, Extended x, Extended y, Extended unit) {
  return follow<true, false>(in, x, y, unit);
}

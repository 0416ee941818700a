#include "deep/nucleus.h"

#include <algorithm>

namespace {

// A complex number of MPFR parts.
struct Big {
  BigReal re, im;
  explicit Big(long bits) : re(bits), im(bits) {}
};

}  // namespace

long period_in_disc(mpfr_srcptr c_re, mpfr_srcptr c_im, mpfr_srcptr radius, long most_period, long bits,
                    long first_period) {
  // The orbit of the centre exactly, and r_n, a bound on how far any point
  // of the disc has strayed from it: |z + e|^2 + c + d - (z^2 + c) is at
  // most 2 |z| r + r^2 + |d|. Rounded upwards, in 64 bits.
  Big z(bits);
  BigReal sr(bits), si(bits), t(bits);
  BigReal r(64), a(64), u(64);
  for (long n = 1; n <= most_period; ++n) {
    // r <- 2 |z| r + r^2 + radius, from the z before the step
    mpfr_hypot(a.get(), z.re.get(), z.im.get(), MPFR_RNDU);
    mpfr_mul(u.get(), a.get(), r.get(), MPFR_RNDU);
    mpfr_mul_2ui(u.get(), u.get(), 1, MPFR_RNDU);
    mpfr_sqr(a.get(), r.get(), MPFR_RNDU);
    mpfr_add(u.get(), u.get(), a.get(), MPFR_RNDU);
    mpfr_add(r.get(), u.get(), radius, MPFR_RNDU);
    // z <- z^2 + c
    mpfr_mul(t.get(), z.re.get(), z.im.get(), MPFR_RNDN);
    mpfr_mul_2ui(t.get(), t.get(), 1, MPFR_RNDN);
    mpfr_sub(sr.get(), sr.get(), si.get(), MPFR_RNDN);
    mpfr_add(z.re.get(), sr.get(), c_re, MPFR_RNDN);
    mpfr_add(z.im.get(), t.get(), c_im, MPFR_RNDN);
    mpfr_sqr(sr.get(), z.re.get(), MPFR_RNDN);
    mpfr_sqr(si.get(), z.im.get(), MPFR_RNDN);
    mpfr_hypot(a.get(), z.re.get(), z.im.get(), MPFR_RNDD);
    if (n >= first_period && mpfr_lessequal_p(a.get(), r.get())) return n;
    mpfr_add(t.get(), sr.get(), si.get(), MPFR_RNDN);
    // Past |z| = 2 plus the spread the whole disc has escaped.
    mpfr_sub(a.get(), a.get(), r.get(), MPFR_RNDD);
    if (mpfr_cmp_ui(a.get(), 2) > 0) return 0;
  }
  return 0;
}

bool nucleus_by_newton(mpfr_ptr c_re, mpfr_ptr c_im, long period, mpfr_srcptr scale) {
  const long bits = static_cast<long>(mpfr_get_prec(c_re));
  Big z(bits), dz(bits), step(bits);
  BigReal t(bits), u(bits), den(bits);
  for (int k = 0; k < 200; ++k) {
    mpfr_set_ui(z.re.get(), 0, MPFR_RNDN), mpfr_set_ui(z.im.get(), 0, MPFR_RNDN);
    mpfr_set_ui(dz.re.get(), 0, MPFR_RNDN), mpfr_set_ui(dz.im.get(), 0, MPFR_RNDN);
    for (long j = 0; j < period; ++j) {
      // dz <- 2 z dz + 1, then z <- z^2 + c
      mpfr_mul(t.get(), z.re.get(), dz.re.get(), MPFR_RNDN);
      mpfr_mul(u.get(), z.im.get(), dz.im.get(), MPFR_RNDN);
      mpfr_sub(t.get(), t.get(), u.get(), MPFR_RNDN);
      mpfr_mul(u.get(), z.re.get(), dz.im.get(), MPFR_RNDN);
      mpfr_mul(den.get(), z.im.get(), dz.re.get(), MPFR_RNDN);
      mpfr_add(u.get(), u.get(), den.get(), MPFR_RNDN);
      mpfr_mul_2ui(t.get(), t.get(), 1, MPFR_RNDN);
      mpfr_add_ui(dz.re.get(), t.get(), 1, MPFR_RNDN);
      mpfr_mul_2ui(dz.im.get(), u.get(), 1, MPFR_RNDN);
      mpfr_mul(t.get(), z.re.get(), z.im.get(), MPFR_RNDN);
      mpfr_sqr(u.get(), z.re.get(), MPFR_RNDN);
      mpfr_sqr(den.get(), z.im.get(), MPFR_RNDN);
      mpfr_sub(u.get(), u.get(), den.get(), MPFR_RNDN);
      mpfr_add(z.re.get(), u.get(), c_re, MPFR_RNDN);
      mpfr_mul_2ui(t.get(), t.get(), 1, MPFR_RNDN);
      mpfr_add(z.im.get(), t.get(), c_im, MPFR_RNDN);
    }
    // step = z / dz
    mpfr_sqr(den.get(), dz.re.get(), MPFR_RNDN);
    mpfr_sqr(t.get(), dz.im.get(), MPFR_RNDN);
    mpfr_add(den.get(), den.get(), t.get(), MPFR_RNDN);
    if (mpfr_zero_p(den.get())) return false;
    mpfr_mul(t.get(), z.re.get(), dz.re.get(), MPFR_RNDN);
    mpfr_mul(u.get(), z.im.get(), dz.im.get(), MPFR_RNDN);
    mpfr_add(step.re.get(), t.get(), u.get(), MPFR_RNDN);
    mpfr_div(step.re.get(), step.re.get(), den.get(), MPFR_RNDN);
    mpfr_mul(t.get(), z.im.get(), dz.re.get(), MPFR_RNDN);
    mpfr_mul(u.get(), z.re.get(), dz.im.get(), MPFR_RNDN);
    mpfr_sub(step.im.get(), t.get(), u.get(), MPFR_RNDN);
    mpfr_div(step.im.get(), step.im.get(), den.get(), MPFR_RNDN);
    mpfr_sub(c_re, c_re, step.re.get(), MPFR_RNDN);
    mpfr_sub(c_im, c_im, step.im.get(), MPFR_RNDN);
    if (!mpfr_number_p(c_re) || !mpfr_number_p(c_im)) return false;
    // Settled once the step is below the precision at the start's scale.
    mpfr_hypot(t.get(), step.re.get(), step.im.get(), MPFR_RNDN);
    if (mpfr_zero_p(t.get())) return true;
    if (binary_order(t.get()) < std::min(0L, binary_order(scale)) - (bits / 2)) return true;
  }
  return false;
}

void minibrot_size(mpfr_srcptr c_re, mpfr_srcptr c_im, long period, mpfr_ptr size) {
  const long bits = static_cast<long>(mpfr_get_prec(c_re));
  Big z(bits);
  Big l(64), b(64), inv(64);  // lambda, beta, 1 / lambda
  BigReal t(bits), u(bits), s(64), v(64);
  mpfr_set_ui(l.re.get(), 1, MPFR_RNDN), mpfr_set_ui(l.im.get(), 0, MPFR_RNDN);
  mpfr_set_ui(b.re.get(), 1, MPFR_RNDN), mpfr_set_ui(b.im.get(), 0, MPFR_RNDN);
  for (long j = 1; j < period; ++j) {
    mpfr_mul(t.get(), z.re.get(), z.im.get(), MPFR_RNDN);
    mpfr_sqr(u.get(), z.re.get(), MPFR_RNDN);
    mpfr_sqr(s.get(), z.im.get(), MPFR_RNDN);
    mpfr_sub(u.get(), u.get(), s.get(), MPFR_RNDN);
    mpfr_add(z.re.get(), u.get(), c_re, MPFR_RNDN);
    mpfr_mul_2ui(t.get(), t.get(), 1, MPFR_RNDN);
    mpfr_add(z.im.get(), t.get(), c_im, MPFR_RNDN);
    // lambda <- 2 z lambda
    mpfr_mul(s.get(), z.re.get(), l.re.get(), MPFR_RNDN);
    mpfr_mul(v.get(), z.im.get(), l.im.get(), MPFR_RNDN);
    mpfr_sub(s.get(), s.get(), v.get(), MPFR_RNDN);
    mpfr_mul(v.get(), z.re.get(), l.im.get(), MPFR_RNDN);
    mpfr_mul(t.get(), z.im.get(), l.re.get(), MPFR_RNDN);
    mpfr_add(v.get(), v.get(), t.get(), MPFR_RNDN);
    mpfr_mul_2ui(l.re.get(), s.get(), 1, MPFR_RNDN);
    mpfr_mul_2ui(l.im.get(), v.get(), 1, MPFR_RNDN);
    // beta <- beta + 1 / lambda
    mpfr_sqr(s.get(), l.re.get(), MPFR_RNDN);
    mpfr_sqr(v.get(), l.im.get(), MPFR_RNDN);
    mpfr_add(s.get(), s.get(), v.get(), MPFR_RNDN);
    if (mpfr_zero_p(s.get())) break;
    mpfr_div(inv.re.get(), l.re.get(), s.get(), MPFR_RNDN);
    mpfr_div(inv.im.get(), l.im.get(), s.get(), MPFR_RNDN);
    mpfr_add(b.re.get(), b.re.get(), inv.re.get(), MPFR_RNDN);
    mpfr_sub(b.im.get(), b.im.get(), inv.im.get(), MPFR_RNDN);
  }
  // |beta lambda^2| = |beta| |lambda|^2
  mpfr_hypot(s.get(), b.re.get(), b.im.get(), MPFR_RNDN);
  mpfr_hypot(v.get(), l.re.get(), l.im.get(), MPFR_RNDN);
  mpfr_sqr(v.get(), v.get(), MPFR_RNDN);
  mpfr_mul(s.get(), s.get(), v.get(), MPFR_RNDN);
  mpfr_ui_div(size, 1, s.get(), MPFR_RNDN);
}

bool find_nucleus(const DeepFrame& within, long most_period, double fill, Nucleus& found, std::string& error) {
  const long order = std::min(binary_order(within.half_width.get()), binary_order(within.half_height.get()));
  const long bits = reference_bits(std::max(0L, -order) + 16);
  BigReal radius(64);
  mpfr_hypot(radius.get(), within.half_width.get(), within.half_height.get(), MPFR_RNDU);
  // Newton at the precision the minibrot's size will need: its size is
  // about the square of the view's scale at worst, so twice the bits.
  const long newton_bits = reference_bits(2 * std::max(0L, -order) + 16);
  BigReal c_re(newton_bits), c_im(newton_bits), distance(64);
  long period = 0;
  bool inside = false;
  // A few periods on: past them the view holds no minibrot Newton finds.
  for (int tries = 0; tries < 64 && !inside; ++tries) {
    period =
        period_in_disc(within.center_re.get(), within.center_im.get(), radius.get(), most_period, bits, period + 1);
    if (period == 0) {
      error = "no minibrot of period up to " + std::to_string(most_period) + " shows in the view";
      return false;
    }
    mpfr_set(c_re.get(), within.center_re.get(), MPFR_RNDN);
    mpfr_set(c_im.get(), within.center_im.get(), MPFR_RNDN);
    if (!nucleus_by_newton(c_re.get(), c_im.get(), period, radius.get())) continue;
    BigReal dx(newton_bits), dy(newton_bits);
    mpfr_sub(dx.get(), c_re.get(), within.center_re.get(), MPFR_RNDN);
    mpfr_sub(dy.get(), c_im.get(), within.center_im.get(), MPFR_RNDN);
    mpfr_hypot(distance.get(), dx.get(), dy.get(), MPFR_RNDN);
    // Outside the view: go on from the next period.
    inside = mpfr_lessequal_p(distance.get(), radius.get());
  }
  if (!inside) {
    error = "Newton's method settled on no nucleus inside the view";
    return false;
  }
  minibrot_size(c_re.get(), c_im.get(), period, found.size.get());
  found.period = period;
  // The frame about the nucleus, in the view's shape and orientation.
  BigReal ratio(64);
  mpfr_div(ratio.get(), within.half_height.get(), within.half_width.get(), MPFR_RNDN);
  mpfr_mul_d(found.frame.half_width.get(), found.size.get(), fill, MPFR_RNDN);
  if (mpfr_sgn(within.half_width.get()) < 0)
    mpfr_neg(found.frame.half_width.get(), found.frame.half_width.get(), MPFR_RNDN);
  mpfr_mul(found.frame.half_height.get(), found.frame.half_width.get(), ratio.get(), MPFR_RNDN);
  const long size_order = binary_order(found.size.get());
  const long centre_bits = reference_bits(std::max(0L, -size_order) + 16);
  found.frame.center_re.set_bits(centre_bits);
  found.frame.center_im.set_bits(centre_bits);
  mpfr_set(found.frame.center_re.get(), c_re.get(), MPFR_RNDN);
  mpfr_set(found.frame.center_im.get(), c_im.get(), MPFR_RNDN);
  found.frame.limit = within.limit;
  return true;
}

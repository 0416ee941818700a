#include "deep/nucleus.h"

#include <algorithm>
#include <vector>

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

long period_in_box(const DeepFrame& view, long most_period, long bits, long first_period, bool* escaped) {
  if (escaped != nullptr) *escaped = false;
  // The rectangle's corners and the middles of its sides, in order round
  // it; each is iterated exactly, and the polygon of their images stands
  // for the image of the rectangle while it is small. A nucleus of period
  // p inside puts 0 inside the polygon at step p. Unlike a disc bound it
  // does not grow beyond the image, so later periods are found too.
  constexpr int POINTS = 8;
  static constexpr int SIDE_X[POINTS] = {-1, 0, 1, 1, 1, 0, -1, -1};
  static constexpr int SIDE_Y[POINTS] = {-1, -1, -1, 0, 1, 1, 1, 0};
  std::vector<Big> c, z;
  c.reserve(POINTS), z.reserve(POINTS);
  for (int k = 0; k < POINTS; ++k) {
    c.emplace_back(bits), z.emplace_back(bits);
    mpfr_mul_si(c[k].re.get(), view.half_width.get(), SIDE_X[k], MPFR_RNDN);
    mpfr_add(c[k].re.get(), c[k].re.get(), view.center_re.get(), MPFR_RNDN);
    mpfr_mul_si(c[k].im.get(), view.half_height.get(), SIDE_Y[k], MPFR_RNDN);
    mpfr_add(c[k].im.get(), c[k].im.get(), view.center_im.get(), MPFR_RNDN);
  }
  BigReal t(bits), u(bits), v(bits);
  for (long n = 1; n <= most_period; ++n) {
    for (int k = 0; k < POINTS; ++k) {
      Big& w = z[k];
      mpfr_mul(t.get(), w.re.get(), w.im.get(), MPFR_RNDN);
      mpfr_sqr(u.get(), w.re.get(), MPFR_RNDN);
      mpfr_sqr(v.get(), w.im.get(), MPFR_RNDN);
      mpfr_sub(u.get(), u.get(), v.get(), MPFR_RNDN);
      mpfr_add(w.re.get(), u.get(), c[k].re.get(), MPFR_RNDN);
      mpfr_mul_2ui(t.get(), t.get(), 1, MPFR_RNDN);
      mpfr_add(w.im.get(), t.get(), c[k].im.get(), MPFR_RNDN);
      // Past 2 the point escapes, and the polygon no longer follows the
      // rectangle's image.
      mpfr_hypot(t.get(), w.re.get(), w.im.get(), MPFR_RNDN);
      if (mpfr_cmp_ui(t.get(), 2) > 0) {
        if (escaped != nullptr) *escaped = true;
        return 0;
      }
    }
    if (n < first_period) continue;
    // 0 is inside when a ray from it along the positive real axis crosses
    // the polygon's sides an odd number of times: a side (a, b) crossing the
    // axis crosses it at positive x when a x b has the sign of b.y - a.y.
    int crossings = 0;
    for (int k = 0; k < POINTS; ++k) {
      const Big& a = z[k];
      const Big& b = z[(k + 1) % POINTS];
      if ((mpfr_sgn(a.im.get()) > 0) == (mpfr_sgn(b.im.get()) > 0)) continue;
      mpfr_mul(t.get(), a.re.get(), b.im.get(), MPFR_RNDN);
      mpfr_mul(u.get(), a.im.get(), b.re.get(), MPFR_RNDN);
      mpfr_sub(t.get(), t.get(), u.get(), MPFR_RNDN);
      mpfr_sub(u.get(), b.im.get(), a.im.get(), MPFR_RNDN);
      if (mpfr_sgn(t.get()) * mpfr_sgn(u.get()) > 0) ++crossings;
    }
    if (crossings % 2 == 1) return n;
  }
  return 0;
}

bool nucleus_by_newton(mpfr_ptr c_re, mpfr_ptr c_im, long period, mpfr_srcptr scale, const NewtonLeash* leash) {
  const long bits = static_cast<long>(mpfr_get_prec(c_re));
  Big z(bits), dz(bits), step(bits);
  BigReal t(bits), u(bits), den(bits);
  for (int k = 0; k < 200; ++k) {
    if (leash != nullptr) {
      // Strayed beyond the leash: this start leads elsewhere.
      mpfr_sub(t.get(), c_re, leash->re, MPFR_RNDN);
      mpfr_sub(u.get(), c_im, leash->im, MPFR_RNDN);
      mpfr_hypot(den.get(), t.get(), u.get(), MPFR_RNDN);
      if (mpfr_greater_p(den.get(), leash->reach)) return false;
    }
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

void minibrot_scale(mpfr_srcptr c_re, mpfr_srcptr c_im, long period, mpfr_ptr scale_re, mpfr_ptr scale_im) {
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
  // q = beta lambda^2, and the scale 1 / q = conj(q) / |q|^2
  Big q(64);
  mpfr_sqr(s.get(), l.re.get(), MPFR_RNDN);
  mpfr_sqr(v.get(), l.im.get(), MPFR_RNDN);
  mpfr_sub(s.get(), s.get(), v.get(), MPFR_RNDN);  // re lambda^2
  mpfr_mul(v.get(), l.re.get(), l.im.get(), MPFR_RNDN);
  mpfr_mul_2ui(v.get(), v.get(), 1, MPFR_RNDN);  // im lambda^2
  mpfr_mul(q.re.get(), b.re.get(), s.get(), MPFR_RNDN);
  mpfr_mul(t.get(), b.im.get(), v.get(), MPFR_RNDN);
  mpfr_sub(q.re.get(), q.re.get(), t.get(), MPFR_RNDN);
  mpfr_mul(q.im.get(), b.re.get(), v.get(), MPFR_RNDN);
  mpfr_mul(t.get(), b.im.get(), s.get(), MPFR_RNDN);
  mpfr_add(q.im.get(), q.im.get(), t.get(), MPFR_RNDN);
  mpfr_sqr(s.get(), q.re.get(), MPFR_RNDN);
  mpfr_sqr(v.get(), q.im.get(), MPFR_RNDN);
  mpfr_add(s.get(), s.get(), v.get(), MPFR_RNDN);
  mpfr_div(scale_re, q.re.get(), s.get(), MPFR_RNDN);
  mpfr_div(scale_im, q.im.get(), s.get(), MPFR_RNDN);
  mpfr_neg(scale_im, scale_im, MPFR_RNDN);
}

void minibrot_size(mpfr_srcptr c_re, mpfr_srcptr c_im, long period, mpfr_ptr size) {
  BigReal re(64), im(64);
  minibrot_scale(c_re, c_im, period, re.get(), im.get());
  mpfr_hypot(size, re.get(), im.get(), MPFR_RNDN);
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
  BigReal dx(newton_bits), dy(newton_bits), ring(64);
  // Newton's method wanders off from a start outside its root's basin;
  // past twice the disc's radius it is given up.
  BigReal reach(64);
  mpfr_mul_2ui(reach.get(), radius.get(), 1, MPFR_RNDU);
  const NewtonLeash leash{within.center_re.get(), within.center_im.get(), reach.get()};
  // The starts: the centre, then rings at a third and two thirds of the
  // disc's radius, 8 points each. The basin of the nucleus that the disc
  // test finds is often smaller than the view and off its centre.
  // (The directions as constants, so that every machine starts alike.)
  static constexpr double DIRECTION[16][2] = {{1.0, 0.0},
                                              {0.7071067811865476, 0.7071067811865475},
                                              {0.0, 1.0},
                                              {-0.7071067811865475, 0.7071067811865476},
                                              {-1.0, 0.0},
                                              {-0.7071067811865477, -0.7071067811865475},
                                              {0.0, -1.0},
                                              {0.7071067811865474, -0.7071067811865477},
                                              {0.9238795325112867, 0.3826834323650898},
                                              {0.38268343236508984, 0.9238795325112867},
                                              {-0.3826834323650897, 0.9238795325112867},
                                              {-0.9238795325112867, 0.3826834323650899},
                                              {-0.9238795325112868, -0.38268343236508967},
                                              {-0.38268343236509034, -0.9238795325112865},
                                              {0.38268343236509, -0.9238795325112866},
                                              {0.9238795325112865, -0.3826834323650904}};
  constexpr int STARTS = 17;
  // Starts about the centre of the box that gave the period, at a third
  // and two thirds of its disc's radius.
  const auto start_at = [&](const DeepFrame& box, int k) {
    mpfr_set(c_re.get(), box.center_re.get(), MPFR_RNDN);
    mpfr_set(c_im.get(), box.center_im.get(), MPFR_RNDN);
    if (k == 0) return;
    BigReal part(64);
    mpfr_hypot(part.get(), box.half_width.get(), box.half_height.get(), MPFR_RNDN);
    mpfr_mul_ui(part.get(), part.get(), k <= 8 ? 1 : 2, MPFR_RNDN);
    mpfr_div_ui(part.get(), part.get(), 3, MPFR_RNDN);
    mpfr_mul_d(ring.get(), part.get(), DIRECTION[k - 1][0], MPFR_RNDN);
    mpfr_add(c_re.get(), c_re.get(), ring.get(), MPFR_RNDN);
    mpfr_mul_d(ring.get(), part.get(), DIRECTION[k - 1][1], MPFR_RNDN);
    mpfr_add(c_im.get(), c_im.get(), ring.get(), MPFR_RNDN);
  };
  // The periods to try, from the images of rectangles: the view's, then
  // those of a grid of 2 x 2 and of 4 x 4 parts of it (whose points escape
  // later, so that a longer period shows before they do); then from the
  // disc bound. Each gives a few periods on: past them the view holds no
  // minibrot Newton finds.
  bool inside = false, any = false, escaped = true;
  long period = 0;
  const auto try_period = [&](const DeepFrame& box, long p) {
    for (int k = 0; k < STARTS && !inside; ++k) {
      start_at(box, k);
      if (!nucleus_by_newton(c_re.get(), c_im.get(), p, radius.get(), &leash)) continue;
      mpfr_sub(dx.get(), c_re.get(), within.center_re.get(), MPFR_RNDN);
      mpfr_sub(dy.get(), c_im.get(), within.center_im.get(), MPFR_RNDN);
      mpfr_hypot(distance.get(), dx.get(), dy.get(), MPFR_RNDN);
      // Outside the view: another start, or the next period.
      inside = mpfr_lessequal_p(distance.get(), radius.get());
    }
    if (inside) period = p;
  };
  // A view whose rectangle stays bounded as long as the periods go is taken
  // as inside the set (a component's interior): nothing smaller is sought.
  for (int grid = 1; grid <= 4 && !inside && escaped; grid *= 2) {
    for (int cell = 0; cell < grid * grid && !inside; ++cell) {
      // Cell (i, j) of the grid: centre + extent ((2 i + 1) / grid - 1).
      DeepFrame box;
      box.center_re.set_bits(mpfr_get_prec(within.center_re.get()) + 8);
      box.center_im.set_bits(mpfr_get_prec(within.center_im.get()) + 8);
      BigReal shift(64);
      mpfr_mul_si(shift.get(), within.half_width.get(), 2 * (cell % grid) + 1 - grid, MPFR_RNDN);
      mpfr_div_si(shift.get(), shift.get(), grid, MPFR_RNDN);
      mpfr_add(box.center_re.get(), within.center_re.get(), shift.get(), MPFR_RNDN);
      mpfr_mul_si(shift.get(), within.half_height.get(), 2 * (cell / grid) + 1 - grid, MPFR_RNDN);
      mpfr_div_si(shift.get(), shift.get(), grid, MPFR_RNDN);
      mpfr_add(box.center_im.get(), within.center_im.get(), shift.get(), MPFR_RNDN);
      mpfr_div_si(box.half_width.get(), within.half_width.get(), grid, MPFR_RNDN);
      mpfr_div_si(box.half_height.get(), within.half_height.get(), grid, MPFR_RNDN);
      long p = 0;
      for (int tries = 0; tries < 8 && !inside; ++tries) {
        p = period_in_box(box, most_period, bits, p + 1, grid == 1 ? &escaped : nullptr);
        if (p == 0) break;
        any = true;
        try_period(box, p);
      }
    }
  }
  long p = 0;
  for (int tries = 0; tries < 64 && !inside && escaped; ++tries) {
    p = period_in_disc(within.center_re.get(), within.center_im.get(), radius.get(), most_period, bits, p + 1);
    if (p == 0) break;
    any = true;
    try_period(within, p);
  }
  if (!any) {
    error = "no minibrot of period up to " + std::to_string(most_period) + " shows in the view";
    return false;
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

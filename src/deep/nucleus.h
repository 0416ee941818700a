// Finding where to go: the period of the lowest-period minibrot in a view,
// its nucleus by Newton's method in MPFR, and how large it is.
#pragma once

#include <cstdint>

#include "deep/deep_view.h"

// The lowest period p <= most_period whose minibrot may lie within a disc
// of `radius` about (c_re, c_im): the first p at which the disc of points
// z_p (its centre's orbit with a bound on how far the others stray) holds
// 0, from first_period on. 0 when none does up to most_period or the disc
// escapes first.
long period_in_disc(mpfr_srcptr c_re, mpfr_srcptr c_im, mpfr_srcptr radius, long most_period, long bits,
                    long first_period = 1);

// Newton's method for f_p(c) = 0 from (c_re, c_im), in place, at the
// numbers' precision: true when the steps came below 2^-(bits - 8) of the
// start's scale (`scale`) within 200 steps.
bool nucleus_by_newton(mpfr_ptr c_re, mpfr_ptr c_im, long period, mpfr_srcptr scale);

// The estimated radius of the minibrot of period p at the nucleus (c_re, c_im)
// (1 / |beta lambda^2|, with lambda the product of 2 z_j and beta the sum of
// the inverses of its partial products over j = 1 .. p - 1), into `size`.
void minibrot_size(mpfr_srcptr c_re, mpfr_srcptr c_im, long period, mpfr_ptr size);

// The nucleus of the lowest-period minibrot within the frame (a period whose
// Newton's method settles on a nucleus outside the frame's disc does not
// count: the disc test is only a bound), the frame
// narrowed to show it whole: the half width (and height, in the frame's
// shape and orientation) `fill` times its size estimate; limit as the
// frame's or more. False with `error` said when there is none below
// most_period, or Newton does not settle.
struct Nucleus {
  DeepFrame frame;  // centred on the nucleus
  long period = 0;
  BigReal size{64};
};
bool find_nucleus(const DeepFrame& within, long most_period, double fill, Nucleus& found, std::string& error);

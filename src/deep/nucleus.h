// Finding where to go: the period of the lowest-period minibrot in a view,
// its nucleus by Newton's method in MPFR, and how large it is.
#pragma once

#include <cstdint>

#include "deep/deep_view.h"

// The lowest period p >= first_period (up to most_period) whose minibrot may
// lie within a disc of `radius` about (c_re, c_im): the first p at which the
// disc of points z_p (its centre's orbit with a bound on how far the others
// stray) holds 0. 0 when none does up to most_period or the disc escapes
// first. Past a few periods the bound covers 0 at every period.
long period_in_disc(mpfr_srcptr c_re, mpfr_srcptr c_im, mpfr_srcptr radius, long most_period, long bits,
                    long first_period = 1);

// The next period p >= first_period (up to most_period) at which the images
// of the view's rectangle (its corners and the middles of its sides,
// iterated exactly at `bits`) surround 0: a nucleus of period p is likely
// inside. 0 when there is none before one of those points escapes (then
// *escaped, where given, is set) or up to most_period.
long period_in_box(const DeepFrame& view, long most_period, long bits, long first_period = 1, bool* escaped = nullptr);

// Newton's method for f_p(c) = 0 from (c_re, c_im), in place, at the
// numbers' precision: true when the steps came below 2^-(bits - 8) of the
// start's scale (`scale`) within 200 steps.
// With a leash, false as soon as a step lands further than `reach` from
// (re, im).
struct NewtonLeash {
  mpfr_srcptr re, im, reach;
};
bool nucleus_by_newton(mpfr_ptr c_re, mpfr_ptr c_im, long period, mpfr_srcptr scale,
                       const NewtonLeash* leash = nullptr);

// The estimated radius of the minibrot of period p at the nucleus (c_re, c_im)
// (1 / |beta lambda^2|, with lambda the product of 2 z_j and beta the sum of
// the inverses of its partial products over j = 1 .. p - 1), into `size`.
void minibrot_size(mpfr_srcptr c_re, mpfr_srcptr c_im, long period, mpfr_ptr size);

// The same with its direction: the complex number S with which the
// minibrot is the whole set's copy, nucleus + S c' for c' in the set (near
// its nucleus); |S| is minibrot_size's estimate.
void minibrot_scale(mpfr_srcptr c_re, mpfr_srcptr c_im, long period, mpfr_ptr scale_re, mpfr_ptr scale_im);

// The nucleus of the lowest-period minibrot within the frame: the periods of
// period_in_box (for the frame, then for each part of a grid of 2 x 2 and of
// 4 x 4 over it), then those of period_in_disc, in turn, and for each
// Newton's method from the centre of the rectangle or disc that gave it and
// from 16 points about that, until one settles inside the frame's disc (the
// tests only say a nucleus is likely), the frame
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

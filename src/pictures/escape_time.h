// What a point's orbit tells beyond its colour: the continuous escape time
// (smooth colours) and a distance estimate from the derivative dz/dc, each
// computed in a pass of its own so that the explorer's escape rule and its
// colours stay as they are. Every operation is the extended format's exact
// arithmetic or built from it (arith/elementary.h), so that the results have
// the same bits on every machine.
#pragma once

#include <cstdint>

#include "arith/extended.h"
#include "kernel/point_kernel.h"

// |z|^2 at which the smooth pass stops a point: |z| = 2^8, where the
// continuous escape time no longer depends on the bailout to within a few
// thousandths of an iteration.
inline constexpr double SMOOTH_BAILOUT_SQUARED = 65536.0;

// log2(log |z|) of a point with |z|^2 = size (size > 1).
double log2_log_modulus(Extended size);

// The continuous escape time of the point (X, Y) with the view's
// perturbation and limit, mu = n + 1 - log2(log |z_n|), for the first n at
// which |z_n|^2 reaches SMOOTH_BAILOUT_SQUARED; negative when the point does
// not escape by the explorer's rule (|z|^2 reaching 9 within the limit's
// iterations): inside, colour 0. A point that escapes by that rule is
// followed past the limit to the smooth bailout, so that every point the
// explorer colours gets a time. Ends exactly repeating orbits early, as the
// explorer's kernel does.
double smooth_escape_time(const PointInputs& in, Extended x, Extended y);

// A point's raw data.
struct EscapeRecord {
  // The iterations after which |z|^2 first reached 9, as the explorer counts
  // them (its colour is the limit less this, modulo 256); 0 for a point that
  // does not escape within the limit.
  std::uint32_t count = 0;
  // The continuous escape time (as smooth_escape_time), negative inside.
  double mu = -1;
  // The distance estimate |z_n| ln|z_n| / |dz_n/dc| at the smooth bailout,
  // in units of |unit| (the picture's sample spacing): the distance to the
  // set is between half and twice it. 0 inside, and where the derivative
  // left the format's range.
  double distance = 0;
};

// The raw data of the point (X, Y): its orbit as the explorer's kernel
// iterates it, with the derivative beside it.
EscapeRecord escape_record(const PointInputs& in, Extended x, Extended y, Extended unit);

// The same for a point known to escape within the limit (the explorer's
// kernel said so): its orbit is not checked for cycles on the way.
EscapeRecord escaping_record(const PointInputs& in, Extended x, Extended y, Extended unit);

// A view's centre and half extent on one axis from the two corner values the
// user gives for it (xmin and xmax, or ymin and ymax), formed in the extended
// format and stored as doubles.
// The explorer's command line and the keyframe renderer both go through
// these, so that an exported entry given back yields the very same view.
#pragma once

#include "arith/extended.h"

// (min + max) / 2.
inline double corner_centre(double min, double max) { return to_double((Extended{min} + max) / 2.0); }

// (min - max) / 2, signed: negative when min is the smaller value, as it is
// in the ordinary view.
inline double corner_half_extent(double min, double max) { return to_double((Extended{min} - max) / 2.0); }

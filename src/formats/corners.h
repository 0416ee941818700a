// A view's centre and half extent on one axis from the two edge values the
// user gives for it, formed in the extended format and stored as doubles.
// The explorer's command line and the keyframe renderer both go through
// these, so that an exported entry given back yields the very same view.
#pragma once

#include "arith/extended.h"

// (a + b) / 2.
inline double corner_centre(double a, double b) { return to_double((Extended{a} + b) / 2.0); }

// (a - b) / 2, signed: negative when a is the smaller edge.
inline double corner_half_extent(double a, double b) { return to_double((Extended{a} - b) / 2.0); }

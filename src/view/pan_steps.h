// How far the pan scrolls: a displacement of the mouse becomes a whole, even
// number of columns and rows, so that the 2x2 block grid survives the move.
// The pan applies it; the mouse driver of a backend uses it too, to give the
// pointer motion in amounts that scroll whole.
#pragma once

#include <cstdint>

#include "arith/extended.h"

// The columns a horizontal displacement dx of the mouse shifts a viewport W
// pixels wide by, and the rows a vertical displacement dy shifts one H high by.
std::int16_t pan_columns(Extended dx, std::int16_t W);
std::int16_t pan_rows(Extended dy, std::int16_t H);

// A shift of `shift` whole pixels (signed) of a viewport `pixels` wide (or
// high) as the fraction of the mouse's travel it stands for, rounded to a
// double as the pan keeps it: shift / 0.5 / pixels * scale (80 across, 40 down).
double pan_fraction(int shift, std::int16_t pixels, double scale);

// A centre coordinate moved by the fraction q of a pan: centre + half_extent
// * q * 0.5 / divisor (40 across, 20 down), formed in the extended format and
// stored as a double.
double pan_moved_centre(double centre, double half_extent, double q, double divisor);

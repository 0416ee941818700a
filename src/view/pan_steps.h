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

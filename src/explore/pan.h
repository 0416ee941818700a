// Pan by scrolling: the mouse's displacement becomes a whole, even number of
// columns and rows; the pixels already drawn move by that much and only the
// uncovered strips are rendered.
#pragma once

#include <cstdint>

#include "arith/extended.h"

// The columns a horizontal displacement dx of the mouse shifts a viewport W
// pixels wide by, and the rows a vertical displacement dy shifts one H high by.
std::int16_t pan_columns(Extended dx, std::int16_t W);
std::int16_t pan_rows(Extended dy, std::int16_t H);

// Reads the displacement, puts the mouse home, moves the centre, scrolls and
// renders the strips; or, for a shift larger than the viewport, asks for a
// whole render instead. The viewport fields are as at entry afterwards.
void pan_view();

// Pan by scrolling: the mouse's displacement becomes a whole, even number of
// columns and rows; the pixels already drawn move by that much and only the
// uncovered strips are rendered.
#pragma once

#include "view/pan_steps.h"

// Reads the displacement, puts the mouse home, moves the centre, scrolls and
// renders the strips; or, for a shift larger than the viewport, asks for a
// whole render instead. The viewport fields are as at entry afterwards.
void pan_view();

// How the mouse driver turns the hand's motion into the displacements the
// pan scrolls whole.
#pragma once

#include <cstdint>

#include "arith/extended.h"

namespace machine {

// The pan scrolls a displacement by whole, even pixels, with one unit turned
// into two: given to the pointer one unit at a time, a slow hand would move
// the picture twice as far as a quick one. So the driver gives the pointer a
// displacement only once the program has taken the last one, and then the
// one whose scroll comes closest to the picture the hand has moved over
// without going past it. What the scroll falls short of stays held for the
// next, so no motion is lost. `pixels_per_unit` is the viewport's pixels per
// unit, `shift` the scroll of a displacement; returns the displacement given.
int release_axis(double& held, double pixels_per_unit, int room_below, int room_above,
                 std::int16_t (*shift)(Extended, std::int16_t), std::int16_t extent);

}  // namespace machine

#include "platform/machine/motion_steps.h"

#include <algorithm>
#include <cmath>

namespace machine {

int release_axis(double& held, double pixels_per_unit, int room_below, int room_above,
                 std::int16_t (*shift)(Extended, std::int16_t), std::int16_t extent) {
  // A hair more, so that thirds of a unit that add up to two come to two.
  const double wanted = std::fabs(held) * pixels_per_unit + 1e-9;
  const int sign = held < 0 ? -1 : 1;
  const int room = sign < 0 ? room_below : room_above;
  int best = 0, first = 0, last = 0;
  for (int d = 1; d <= room; ++d) {
    const int pixels = shift(d, extent);
    if (pixels > wanted) break;
    if (pixels > best) {
      best = pixels;
      first = d;
    }
    if (pixels == best) last = d;
  }
  if (best == 0) return 0;
  // Of the displacements that scroll this far, the one nearest the hand's,
  // so that a click or a steer after it moves the view as far as the hand.
  const int nearest = static_cast<int>(std::lround(best / pixels_per_unit));
  held -= sign * best / pixels_per_unit;
  return sign * std::clamp(nearest, first, last);
}

}  // namespace machine

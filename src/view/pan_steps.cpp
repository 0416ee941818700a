#include "view/pan_steps.h"

namespace {

// A shift of whole pixels, made even so that the 2x2 block grid survives the
// move: truncated values 0, 1, 2, 3, 4, 5 give 0, 2, 2, 2, 4, 4.
std::int16_t even_shift(Extended pixels) {
  auto shift = static_cast<std::int16_t>(to_low16(pixels));
  if (shift == 1) shift = 2;
  return static_cast<std::int16_t>(shift & ~1);
}

}  // namespace

std::int16_t pan_columns(Extended dx, std::int16_t W) { return even_shift(ext::fabs(dx) * W * 0.5 / 80.0); }

std::int16_t pan_rows(Extended dy, std::int16_t H) { return even_shift(ext::fabs(dy) * H * 0.5 / 40.0); }

double pan_fraction(int shift, std::int16_t pixels, double scale) {
  return to_double(Extended(shift) / 0.5 / pixels * scale);
}

double pan_moved_centre(double centre, double half_extent, double q, double divisor) {
  return to_double(centre + Extended{half_extent} * q * 0.5 / divisor);
}

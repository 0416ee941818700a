#include "kernel/palette_table.h"

#include "arith/extended.h"

namespace {

std::uint8_t interpolate(std::uint8_t from, std::uint8_t to, double t) {
  // Formed exactly in the extended format and truncated: where the true value
  // is a whole number and the double t falls just short, this gives one less
  // than plain double arithmetic would, as the original palette does.
  const Extended value = Extended{static_cast<double>(from)} + Extended{static_cast<double>(to - from)} * Extended{t};
  return static_cast<std::uint8_t>(to_low16(value));
}

}  // namespace

Palette compute_palette() {
  Palette palette{};
  palette.rgb[0] = palette.rgb[1] = palette.rgb[2] = 0;
  for (int k = 1; k < PALETTE_KEYS; ++k) {
    const int p0 = PALETTE_KEY_POSITIONS[k - 1];
    const int p1 = PALETTE_KEY_POSITIONS[k];
    const int length = p1 - p0;
    for (int i = p0; i <= p1; ++i) {
      const double t = static_cast<double>(i - p0) / static_cast<double>(length);
      palette.rgb[i * 3 + 0] = interpolate(PALETTE_KEY_RED[k - 1], PALETTE_KEY_RED[k], t);
      palette.rgb[i * 3 + 1] = interpolate(PALETTE_KEY_GREEN[k - 1], PALETTE_KEY_GREEN[k], t);
      palette.rgb[i * 3 + 2] = interpolate(PALETTE_KEY_BLUE[k - 1], PALETTE_KEY_BLUE[k], t);
    }
  }
  return palette;
}

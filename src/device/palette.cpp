#include "device/palette.h"

#include "arith/extended.h"
#include "platform/platform.h"

namespace {

std::uint8_t interpolate(std::uint8_t from, std::uint8_t to, double t) {
  // Formed exactly in the extended format and truncated: where the true value
  // is a whole number and the double t falls just short, this gives one less
  // than plain double arithmetic would, as the original palette does.
  const Extended value = Extended{static_cast<double>(from)} +
                         Extended{static_cast<double>(to - from)} * Extended{t};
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

void build_palette() {
  const Palette palette = compute_palette();
  set_video_mode(VIDEO_MODE_GRAPHICS);
  load_palette(palette);
}

void restore_text_mode() { set_video_mode(VIDEO_MODE_TEXT); }

void set_video_mode(std::uint8_t mode) { platform::set_video_mode(static_cast<std::uint8_t>(mode & 0x7F)); }

void load_palette(const Palette& palette) { platform::load_palette(palette.rgb); }

/*
 * Switches video modes and loads the palette through the platform.
 */
#include "device/palette.h"

#include "device/platform.h"

void build_palette() {
  const Palette palette = compute_palette();
  set_video_mode(VIDEO_MODE_GRAPHICS);
  load_palette(palette);
}

void restore_text_mode() { set_video_mode(VIDEO_MODE_TEXT); }

// Bit 7 is dropped before the call: 0x93 sets mode 0x13.
void set_video_mode(std::uint8_t mode) { platform::set_video_mode(static_cast<std::uint8_t>(mode & 0x7F)); }

void load_palette(const Palette& palette) { platform::load_palette(palette.rgb); }

// The picture's colours: the gradient of the 256-entry palette that the
// explorer loads and the keyframe renderer paints with. Plain tables and
// arithmetic, without the video services (device/palette.h), so that a
// program that only needs the colours does not reach the display.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int PALETTE_KEYS = 13;
inline constexpr std::array<std::int16_t, PALETTE_KEYS> PALETTE_KEY_POSITIONS = {1,   22,  44,  66,  88,  110, 132,
                                                                                 154, 176, 198, 220, 242, 255};
inline constexpr std::array<std::uint8_t, PALETTE_KEYS> PALETTE_KEY_RED = {30, 18, 63, 20, 50, 30, 63,
                                                                           30, 30, 63, 60, 30, 30};
inline constexpr std::array<std::uint8_t, PALETTE_KEYS> PALETTE_KEY_GREEN = {40, 10, 50, 63, 8,  30, 10,
                                                                             50, 30, 63, 8,  60, 40};
inline constexpr std::array<std::uint8_t, PALETTE_KEYS> PALETTE_KEY_BLUE = {20, 63, 5,  30, 63, 30, 8,
                                                                            10, 63, 63, 40, 7,  20};

// A colour register's 6-bit intensity (the low six bits of v) as the 8-bit
// channel value it is shown with: v * 255 / 63, rounded to the nearest.
inline std::uint8_t intensity_8bit(std::uint8_t v) {
  const unsigned six = v & 63u;
  return static_cast<std::uint8_t>((six * 255u + 31u) / 63u);
}

// The colour registers: 256 entries of red, green and blue, 6-bit
// intensities 0..63, as the VGA takes them (RgbPalette, formats/rgb_palette.h,
// is the same colours as they are shown: 8 bits a channel).
inline constexpr int PALETTE_ENTRIES = 256;
inline constexpr int VGA_PALETTE_BYTES = PALETTE_ENTRIES * 3;

struct Palette {
  std::uint8_t rgb[VGA_PALETTE_BYTES];
};

// The gradient through the key colours, entry 0 black. Builds the table only.
Palette compute_palette();

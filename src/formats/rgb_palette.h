// A palette as it is shown and as files hold it: 256 entries of 8-bit red,
// green and blue (0..255), entry 0 first. The VGA's colour registers hold
// 6-bit intensities instead (Palette, kernel/palette_table.h), which
// intensity_8bit turns into these.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int RGB_PALETTE_ENTRIES = 256;

using RgbPalette = std::array<std::uint8_t, RGB_PALETTE_ENTRIES * 3>;

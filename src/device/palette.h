// The graphics mode's one palette and the two video modes.
#pragma once

#include <cstdint>

#include "kernel/palette_table.h"

inline constexpr std::uint8_t VIDEO_MODE_GRAPHICS = 0x13;
inline constexpr std::uint8_t VIDEO_MODE_TEXT = 0x03;

// Three steps in this order: computes the palette (compute_palette), sets
// video mode 13h (VIDEO_MODE_GRAPHICS, whose mode set loads the adapter's
// default colours) and loads the computed palette into the colour registers.
void build_palette();
// Back to the text mode.
void restore_text_mode();

void set_video_mode(std::uint8_t mode);
void load_palette(const Palette& palette);

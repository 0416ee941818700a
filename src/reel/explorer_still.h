// Stills with the explorer's own pixels: the picture its viewport of a given
// width shows for a view, pixel for pixel, the pixels it fills from equal
// neighbours included.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/reel_view.h"

// The widths the explorer's viewport can take: even, from 6 to 320.
inline constexpr int MIN_VIEWPORT_WIDTH = 6;
inline constexpr int MAX_VIEWPORT_WIDTH = 320;

bool viewport_width_allowed(long width);

// The height of the explorer's viewport of that width: 200/320 of it, made
// even.
int viewport_height(int width);

// The view in the explorer's viewport of `width` (an allowed width): its
// extents as they stand, stretched over the viewport's pixels, which are 5
// wide to 6 high where the screen is 4:3; the points and steps the explorer
// hands its renderer; the coarse pass over 2x2 blocks and the refinement
// that computes a block's other pixels only where the neighbouring sample
// differs, drawn into a screen cleared around the viewport as the explorer
// leaves it. Returns the viewport's width x viewport_height(width) colour
// indices, row 0 at the top. The points go through the batch kernel on up
// to `threads` threads; the pixels are those of the two passes in order.
std::vector<std::uint8_t> render_explorer_still(const ReelView& view, int width, int threads = 1);

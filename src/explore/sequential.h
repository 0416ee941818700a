// The renderer's two passes in their own order over the viewport that the
// fields of view_state describe (the passes themselves are in
// kernel/block_passes.h), with one reading of the mouse buttons between them.
#pragma once

#include <cstdint>

#include "arith/extended.h"
#include "device/mouse.h"
#include "kernel/block_passes.h"
#include "kernel/frame.h"
#include "view/view_state.h"

namespace sequential {

// The rectangle the viewport fields describe, in the display memory.
inline block_passes::Rectangle viewport_rectangle() {
  return block_passes::Rectangle{view_state.screen, view_state.view_left, view_state.view_top, view_state.view_width,
                                 view_state.view_height};
}

using block_passes::block_count;
using block_passes::paint_block;

// Coarse pass over the viewport: each block takes the colour of its sample.
template <typename ColourOf>
void coarse_pass(double x_left, double x_step, double y_top, double y_step, std::uint16_t limit, ColourOf colour_of) {
  block_passes::coarse_pass(viewport_rectangle(), x_left, x_step, y_top, y_step, limit, colour_of);
}

// Refinement of the viewport: a block's other pixels are computed only where
// its sample differs from the neighbouring sample on that side.
template <typename ColourOf>
void refine_pass(double x_left, double x_step, double y_top, double y_step, std::uint16_t limit, ColourOf colour_of) {
  block_passes::refine_pass(viewport_rectangle(), x_left, x_step, y_top, y_step, limit, colour_of);
}

// A whole render: the coarse pass (unless refine_only), one reading of the
// buttons, then the refinement unless a button is held or it is switched off.
template <typename ColourOf>
void render(double x_left, double x_step, double y_top, double y_step, std::uint16_t limit, ColourOf colour_of) {
  if (view_state.refine_only != 1) coarse_pass(x_left, x_step, y_top, y_step, limit, colour_of);
  // While a button is held the picture stays coarse.
  if (mouse_buttons() != 0) return;
  if (view_state.refine_enabled == 0) return;
  refine_pass(x_left, x_step, y_top, y_step, limit, colour_of);
}

}  // namespace sequential

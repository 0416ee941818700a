// Pictures to compare against: what one render of the whole viewport gives
// for stated arguments, drawn by the sequential renderer into a frame of its
// own, and checks on the block grid.
#pragma once

#include <array>
#include <cstdint>

#include "explore/render.h"
#include "kernel/frame.h"
#include "scripted_platform.h"
#include "view/view_state.h"

using Picture = std::array<std::uint8_t, FRAME_SIZE>;

// The arguments of one render of the whole viewport: the real part of its
// left column and the step from column to column, the imaginary part of its
// top row and the step from row to row, and the iteration count. Tests write
// them out as worked out by hand from the view (in the format's own
// rounding), not as the program computes them.
struct RenderArguments {
  double x_left, x_step, y_top, y_step;
  std::uint16_t iterations;
};

// A whole render of the current viewport and perturbation with the given
// arguments and no button held, over a black frame; refine chooses whether
// the refinement pass runs.
inline Picture whole_render(const RenderArguments& arguments, bool refine) {
  const ViewState saved = view_state;
  const std::int16_t buttons = scripted::machine().buttons;
  static Frame scratch;
  scratch = Frame{};
  view_state.screen = &scratch;
  view_state.refine_only = 0;
  view_state.refine_enabled = refine ? 1 : 0;
  scripted::machine().buttons = 0;
  render_view_reference(arguments.x_left, arguments.x_step, arguments.y_top, arguments.y_step, arguments.iterations);
  scripted::machine().buttons = buttons;
  view_state = saved;
  return frame_snapshot(scratch);
}

inline std::uint8_t pixel(const Picture& picture, int column, int row) {
  return picture[static_cast<std::size_t>(row * FRAME_WIDTH + column)];
}

// The number of block samples of the viewport (top-left pixels of its 2x2
// blocks) where the two pictures differ.
inline int samples_differing(const Picture& a, const Picture& b) {
  int differing = 0;
  for (int row = view_state.view_top; row < view_state.view_top + view_state.view_height; row += 2) {
    for (int column = view_state.view_left; column < view_state.view_left + view_state.view_width; column += 2) {
      if (pixel(a, column, row) != pixel(b, column, row)) ++differing;
    }
  }
  return differing;
}

// True when every 2x2 block of the given columns and rows is of one colour.
inline bool blocks_uniform(const Picture& picture, int left, int top, int width, int height) {
  for (int row = top; row < top + height; row += 2) {
    for (int column = left; column < left + width; column += 2) {
      const auto s = pixel(picture, column, row);
      if (pixel(picture, column + 1, row) != s || pixel(picture, column, row + 1) != s ||
          pixel(picture, column + 1, row + 1) != s) {
        return false;
      }
    }
  }
  return true;
}

// True when the picture has at least one block that is not of one colour.
inline bool some_block_refined(const Picture& picture) {
  return !blocks_uniform(picture, view_state.view_left, view_state.view_top, view_state.view_width,
                         view_state.view_height);
}

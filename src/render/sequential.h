// The renderer's two passes in their own order, over the rectangle that the
// viewport fields of view_state describe. They define every pixel: the
// running coordinates change exactly as written (X starts again from x_left
// on every block row in both passes, Y runs on through the whole refinement
// pass, and each subtract-and-re-add is performed even where it does not give
// back the same extended value). colour_of(X, Y, limit) is the point
// iteration; any kernel that gives plain_point_colour's colour for every
// point gives the same picture.
#pragma once

#include <cstdint>

#include "arith/extended.h"
#include "device/mouse.h"
#include "platform/frame.h"
#include "view/view_state.h"

namespace sequential {

// Blocks per block row and block rows: half the size, but at least one.
inline int block_count(int pixels) {
  const int blocks = pixels / 2;
  return blocks == 0 ? 1 : blocks;
}

// The frame offset of block (i, j)'s sample, its top-left pixel.
inline long sample_offset(int i, int j) {
  return static_cast<long>(view_state.view_top) * FRAME_WIDTH + view_state.view_left + 2L * i * FRAME_WIDTH +
         2L * j;
}

// Paints the 2x2 block whose top-left pixel is at p in one colour.
[[gnu::always_inline]] inline void paint_block(Frame& frame, long p, std::uint8_t colour) {
  frame_write(frame, p, colour);
  frame_write(frame, p + 1, colour);
  frame_write(frame, p + FRAME_WIDTH, colour);
  frame_write(frame, p + FRAME_WIDTH + 1, colour);
}

// Walks the blocks in the passes' order, block rows from the top and each row
// from the left, calling block(sample offset, X, Y). X starts again from
// x_left on every block row; the block moves it on (both passes add x_step
// twice per block) and may move Y; Y takes two subtractions per block row.
template <typename Block>
void each_block(double x_left, double y_top, double y_step, Block block) {
  const int across = block_count(view_state.view_width), down = block_count(view_state.view_height);
  Extended y = y_top;
  for (int i = 0; i < down; ++i) {
    Extended x = x_left;
    for (int j = 0; j < across; ++j) block(sample_offset(i, j), x, y);
    y = y - y_step;
    y = y - y_step;
  }
}

// Coarse pass: each block takes the colour of its sample.
template <typename ColourOf>
void coarse_pass(double x_left, double x_step, double y_top, double y_step, std::uint16_t limit,
                 ColourOf colour_of) {
  Frame& frame = *view_state.screen;
  each_block(x_left, y_top, y_step, [&](long p, Extended& x, const Extended& y) __attribute__((always_inline)) {
    paint_block(frame, p, colour_of(x, y, limit));
    x = x + x_step;
    x = x + x_step;
  });
}

// Refinement: a block's other pixels are computed only where its sample
// differs from the neighbouring sample on that side. A pixel outside the
// frame would be drawn nowhere, so its point is not computed.
template <typename ColourOf>
void refine_pass(double x_left, double x_step, double y_top, double y_step, std::uint16_t limit,
                 ColourOf colour_of) {
  Frame& frame = *view_state.screen;
  auto refine = [&](long offset, Extended x, Extended y) __attribute__((always_inline)) {
    if (frame_holds(offset)) frame_write(frame, offset, colour_of(x, y, limit));
  };
  each_block(x_left, y_top, y_step, [&](long p, Extended& x, Extended& y) __attribute__((always_inline)) {
    const std::uint8_t sample = frame_read(frame, p);
    x = x + x_step;
    if (frame_read(frame, p + 2) != sample) refine(p + 1, x, y);
    if (frame_read(frame, p + 2 * FRAME_WIDTH + 2) != sample) {
      y = y - y_step;
      refine(p + FRAME_WIDTH + 1, x, y);
      y = y + y_step;
    }
    if (frame_read(frame, p + 2 * FRAME_WIDTH) != sample) {
      x = x - x_step;
      y = y - y_step;
      refine(p + FRAME_WIDTH, x, y);
      y = y + y_step;
      x = x + x_step;
    }
    x = x + x_step;
  });
}

// A whole render: the coarse pass (unless refine_only), one reading of the
// buttons, then the refinement unless a button is held or it is switched off.
template <typename ColourOf>
void render(double x_left, double x_step, double y_top, double y_step, std::uint16_t limit,
            ColourOf colour_of) {
  if (view_state.refine_only != 1) coarse_pass(x_left, x_step, y_top, y_step, limit, colour_of);
  // While a button is held the picture stays coarse.
  if (mouse_buttons() != 0) return;
  if (view_state.refine_enabled == 0) return;
  refine_pass(x_left, x_step, y_top, y_step, limit, colour_of);
}

}  // namespace sequential

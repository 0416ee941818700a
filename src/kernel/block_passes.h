// The renderer's two passes over a rectangle of a Frame, given plainly: the
// explorer's renderer runs them over the viewport that view_state describes
// (explore/sequential.h), the keyframe renderer over a Frame of its own to
// draw a still with the explorer's pixels. They define every pixel: the
// running coordinates change exactly as written (X starts again from x_left
// on every block row in both passes, Y runs on through the whole refinement
// pass, and each subtract-and-re-add is performed even where it does not give
// back the same extended value). colour_of(X, Y, limit) is the point
// iteration; any kernel that gives plain_point_colour's colour for every
// point gives the same picture.
#pragma once

#include <cstdint>

#include "arith/extended.h"
#include "kernel/frame.h"

namespace block_passes {

// Where the passes draw: the rectangle left, top, width x height of frame.
struct Rectangle {
  Frame* frame;
  int left;
  int top;
  int width;
  int height;
};

// Blocks per block row and block rows: half the size, but at least one.
inline int block_count(int pixels) {
  const int blocks = pixels / 2;
  return blocks == 0 ? 1 : blocks;
}

// The frame offset of block (i, j)'s sample, its top-left pixel.
inline long sample_offset(const Rectangle& r, int i, int j) {
  return static_cast<long>(r.top) * FRAME_WIDTH + r.left + 2L * i * FRAME_WIDTH + 2L * j;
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
void each_block(const Rectangle& r, double x_left, double y_top, double y_step, Block block) {
  const int across = block_count(r.width), down = block_count(r.height);
  Extended y = y_top;
  for (int i = 0; i < down; ++i) {
    Extended x = x_left;
    for (int j = 0; j < across; ++j) block(sample_offset(r, i, j), x, y);
    y = y - y_step;
    y = y - y_step;
  }
}

// Coarse pass: each block takes the colour of its sample.
template <typename ColourOf>
void coarse_pass(const Rectangle& r, double x_left, double x_step, double y_top, double y_step, std::uint16_t limit,
                 ColourOf colour_of) {
  Frame& frame = *r.frame;
  each_block(
      r, x_left, y_top, y_step, [&](long p, Extended& x, const Extended& y) __attribute__((always_inline)) {
        paint_block(frame, p, colour_of(x, y, limit));
        x = x + x_step;
        x = x + x_step;
      });
}

// Refinement: a block's other pixels are computed only where its sample
// differs from the neighbouring sample on that side. The neighbour may lie
// outside the rectangle (the frame around it, or at the frame's right edge
// the start of the next row): the frame is read as it stands. A pixel outside
// the frame would be drawn nowhere, so its point is not computed.
template <typename ColourOf>
void refine_pass(const Rectangle& r, double x_left, double x_step, double y_top, double y_step, std::uint16_t limit,
                 ColourOf colour_of) {
  Frame& frame = *r.frame;
  auto refine = [&](long offset, Extended x, Extended y) __attribute__((always_inline)) {
    if (frame_holds(offset)) frame_write(frame, offset, colour_of(x, y, limit));
  };
  each_block(
      r, x_left, y_top, y_step, [&](long p, Extended& x, Extended& y) __attribute__((always_inline)) {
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

}  // namespace block_passes

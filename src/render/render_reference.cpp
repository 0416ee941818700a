#include "device/mouse.h"
#include "render/render.h"

namespace {

// Blocks per block row and block rows: half the size, but at least one.
int block_count(int pixels) {
  const int blocks = pixels / 2;
  return blocks == 0 ? 1 : blocks;
}

}  // namespace

void render_view_reference(double x_left, double x_step, double y_top, double y_step,
                           std::uint16_t iterations) {
  Frame& frame = *view_state.screen;
  const int blocks_across = block_count(view_state.view_width);
  const int blocks_down = block_count(view_state.view_height);
  const long first = static_cast<long>(view_state.view_top) * FRAME_WIDTH + view_state.view_left;

  // Coarse pass: each block takes the colour of its top-left sample.
  if (view_state.refine_only != 1) {
    Extended y = y_top;
    for (int i = 0; i < blocks_down; ++i) {
      Extended x = x_left;
      for (int j = 0; j < blocks_across; ++j) {
        const long p = first + 2L * i * FRAME_WIDTH + 2L * j;
        const std::uint8_t colour = iterate_point(x, y, iterations);
        frame_write(frame, p, colour);
        frame_write(frame, p + 1, colour);
        frame_write(frame, p + FRAME_WIDTH, colour);
        frame_write(frame, p + FRAME_WIDTH + 1, colour);
        x = x + x_step;
        x = x + x_step;
      }
      y = y - y_step;
      y = y - y_step;
    }
  }

  // While a button is held the picture stays coarse.
  if (mouse_buttons() != 0) return;
  if (view_state.refine_enabled == 0) return;

  // Refinement: a block's other pixels are computed only where its sample
  // differs from the neighbouring sample on that side.
  Extended y = y_top;
  for (int i = 0; i < blocks_down; ++i) {
    Extended x = x_left;
    for (int j = 0; j < blocks_across; ++j) {
      const long p = first + 2L * i * FRAME_WIDTH + 2L * j;
      const std::uint8_t sample = frame_read(frame, p);
      x = x + x_step;
      if (frame_read(frame, p + 2) != sample) {
        frame_write(frame, p + 1, iterate_point(x, y, iterations));
      }
      if (frame_read(frame, p + 2 * FRAME_WIDTH + 2) != sample) {
        y = y - y_step;
        frame_write(frame, p + FRAME_WIDTH + 1, iterate_point(x, y, iterations));
        y = y + y_step;
      }
      if (frame_read(frame, p + 2 * FRAME_WIDTH) != sample) {
        x = x - x_step;
        y = y - y_step;
        frame_write(frame, p + FRAME_WIDTH, iterate_point(x, y, iterations));
        y = y + y_step;
        x = x + x_step;
      }
      x = x + x_step;
    }
    y = y - y_step;
    y = y - y_step;
  }
}

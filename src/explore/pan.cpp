#include "explore/pan.h"

#include <cmath>
#include <cstdint>

#include "arith/extended.h"
#include "device/display.h"
#include "device/mouse.h"
#include "platform/frame.h"
#include "render/render.h"
#include "view/view_state.h"

namespace {

int sign_of(Extended value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// A shift of whole pixels, made even so that the 2x2 block grid survives the
// move: truncated values 0, 1, 2, 3, 4, 5 give 0, 2, 2, 2, 4, 4.
std::int16_t even_shift(Extended pixels) {
  auto shift = static_cast<std::int16_t>(to_low16(pixels));
  if (shift == 1) shift = 2;
  return static_cast<std::int16_t>(shift & ~1);
}

}  // namespace

std::int16_t pan_columns(Extended dx, std::int16_t W) { return even_shift(ext::fabs(dx) * W * 0.5 / 80.0); }

std::int16_t pan_rows(Extended dy, std::int16_t H) { return even_shift(ext::fabs(dy) * H * 0.5 / 40.0); }

void pan_view() {
  ViewState& v = view_state;
  const std::int16_t W = v.view_width, H = v.view_height, L = v.view_left, T = v.view_top;

  const Extended dx = mouse_x() - MOUSE_HOME_X;
  const Extended dy = mouse_y() - MOUSE_HOME_Y;
  mouse_set_position(MOUSE_HOME_X, MOUSE_HOME_Y);

  const std::int16_t cols = pan_columns(dx, W);
  const double qx = to_double(Extended(sign_of(dx) * cols) / 0.5 / W * 80.0);
  v.center_x = to_double(v.center_x + Extended{v.half_width} * qx * 0.5 / 40.0);

  const std::int16_t rows = pan_rows(dy, H);
  const double qy = to_double(Extended(sign_of(dy) * rows) / 0.5 / H * 40.0);
  v.center_y = to_double(v.center_y + Extended{v.half_height} * qy * 0.5 / 20.0);

  // A shift beyond the viewport leaves nothing to reuse: render it all next turn.
  if (cols > W || rows > H) {
    v.redraw = REDRAW_RECENTER;
    return;
  }
  if (cols == 0 && rows == 0) return;

  const double xstep = to_double(Extended{v.half_width} * 2.0 / W);
  const double ystep = to_double(Extended{v.half_height} * 2.0 / H);
  const std::uint16_t limit = to_iteration_count(v.max_iter);

  // Move the picture. Rows go bottom up when it moves down and top down when
  // it moves up, so that no row is overwritten before it has been moved.
  Frame& frame = *v.screen;
  const long length = W - cols;
  const long source_shift = qx > 0 ? cols : 0;
  const long destination_shift = qx < 0 ? cols : 0;
  auto row_start = [&](int r) { return static_cast<long>(T + r) * FRAME_WIDTH + L; };
  if (qy > 0) {
    for (int r = H - rows - 1; r >= 0; --r) {
      frame_move(frame, row_start(r + rows) + destination_shift, row_start(r) + source_shift, length);
    }
  } else {
    for (int r = 0; r < H - rows; ++r) {
      frame_move(frame, row_start(r) + destination_shift, row_start(r + rows) + source_shift, length);
    }
  }

  // The uncovered columns, without the rows the row strip owns.
  if (qx != 0 && rows < H) {
    v.view_width = cols;
    v.view_height = static_cast<std::int16_t>(H - rows);
    double x_left, y_top;
    if (qx < 0) {
      v.view_left = L;
      x_left = to_double(Extended{v.center_x} - v.half_width);
    } else {
      v.view_left = static_cast<std::int16_t>(L + W - cols);
      x_left = to_double((Extended{v.center_x} + v.half_width) - Extended{xstep} * cols);
    }
    if (qy > 0) {
      v.view_top = static_cast<std::int16_t>(T + rows);
      y_top = to_double((Extended{v.center_y} - v.half_height) + Extended{ystep} * (H - rows));
    } else {
      v.view_top = T;
      y_top = to_double(Extended{v.center_y} + v.half_height);
    }
    render_view(x_left, xstep, y_top, ystep, limit);
    v.view_top = T;
    v.view_left = L;
  }

  // The uncovered rows across the whole width, corners included.
  if (qy != 0) {
    v.view_width = W;
    v.view_height = rows;
    double y_top;
    if (qy > 0) {
      v.view_top = T;
      y_top = to_double(Extended{v.center_y} + v.half_height);
    } else {
      v.view_top = static_cast<std::int16_t>(T + H - rows);
      y_top = to_double((Extended{v.center_y} - v.half_height) + Extended{ystep} * rows);
    }
    render_view(to_double(Extended{v.center_x} - v.half_width), xstep, y_top, ystep, limit);
    v.view_top = T;
  }

  v.view_width = W;
  v.view_height = H;

  // Let the display show the moved picture before the next turn, so that a
  // drag pans at the refresh rate with the motion gathered in between.
  wait_for_retrace();
}

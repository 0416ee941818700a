#include "explore/pan.h"

#include <cstdint>

#include "arith/extended.h"
#include "device/mouse.h"
#include "explore/render.h"
#include "explore/show_picture.h"
#include "kernel/frame.h"
#include "view/view_state.h"

namespace {

int sign_of(Extended value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// The viewport as the pan found it; every strip render narrows the viewport
// fields and the pan puts these values back.
struct PanViewport {
  std::int16_t W, H, L, T;
};

// A displacement along one axis made whole: the shift in even pixels, and
// the quantised displacement, zero exactly when the shift is, which takes the
// displacement's place in every later test of sign.
struct PanShift {
  std::int16_t pixels;
  double q;
};

// What every strip render of one pan is given besides its rectangle.
struct StripSteps {
  double xstep, ystep;
  std::uint16_t limit;
};

// The column shift of a displacement dx, and the centre moved by exactly the
// shifted columns at the current pixel step.
PanShift shift_across(Extended dx, std::int16_t W) {
  ViewState& v = view_state;
  const std::int16_t cols = pan_columns(dx, W);
  const double qx = pan_fraction(sign_of(dx) * cols, W, 80.0);
  v.center_x = pan_moved_centre(v.center_x, v.half_width, qx, 40.0);
  return {cols, qx};
}

// The row shift of a displacement dy, and the centre moved by the shifted rows.
PanShift shift_down(Extended dy, std::int16_t H) {
  ViewState& v = view_state;
  const std::int16_t rows = pan_rows(dy, H);
  const double qy = pan_fraction(sign_of(dy) * rows, H, 40.0);
  v.center_y = pan_moved_centre(v.center_y, v.half_height, qy, 20.0);
  return {rows, qy};
}

// Moves the picture inside the viewport by the two shifts. Rows go bottom up
// when it moves down and top down when it moves up, so that no row is
// overwritten before it has been moved.
void scroll_picture(const PanViewport& at, const PanShift& across, const PanShift& down) {
  Frame& frame = *view_state.screen;
  const std::int16_t W = at.W, H = at.H, L = at.L, T = at.T, cols = across.pixels, rows = down.pixels;
  const long length = W - cols;
  const long source_shift = across.q > 0 ? cols : 0;
  const long destination_shift = across.q < 0 ? cols : 0;
  auto row_start = [&](int r) { return static_cast<long>(T + r) * FRAME_WIDTH + L; };
  if (down.q > 0) {
    for (int r = H - rows - 1; r >= 0; --r) {
      frame_move(frame, row_start(r + rows) + destination_shift, row_start(r) + source_shift, length);
    }
  } else {
    for (int r = 0; r < H - rows; ++r) {
      frame_move(frame, row_start(r) + destination_shift, row_start(r + rows) + source_shift, length);
    }
  }
}

// The uncovered columns, without the rows the row strip owns.
void render_column_strip(const PanViewport& at, const PanShift& across, const PanShift& down, const StripSteps& s) {
  ViewState& v = view_state;
  const std::int16_t W = at.W, H = at.H, L = at.L, T = at.T, cols = across.pixels, rows = down.pixels;
  if (across.q != 0 && rows < H) {
    v.view_width = cols;
    v.view_height = static_cast<std::int16_t>(H - rows);
    double x_left, y_top;
    if (across.q < 0) {
      v.view_left = L;
      x_left = to_double(Extended{v.center_x} - v.half_width);
    } else {
      v.view_left = static_cast<std::int16_t>(L + W - cols);
      x_left = to_double((Extended{v.center_x} + v.half_width) - Extended{s.xstep} * cols);
    }
    if (down.q > 0) {
      v.view_top = static_cast<std::int16_t>(T + rows);
      y_top = to_double((Extended{v.center_y} - v.half_height) + Extended{s.ystep} * (H - rows));
    } else {
      v.view_top = T;
      y_top = to_double(Extended{v.center_y} + v.half_height);
    }
    render_view(x_left, s.xstep, y_top, s.ystep, s.limit);
    v.view_top = T;
    v.view_left = L;
  }
}

// The uncovered rows across the whole width, corners included.
void render_row_strip(const PanViewport& at, const PanShift& down, const StripSteps& s) {
  ViewState& v = view_state;
  const std::int16_t W = at.W, H = at.H, T = at.T, rows = down.pixels;
  if (down.q != 0) {
    v.view_width = W;
    v.view_height = rows;
    double y_top;
    if (down.q > 0) {
      v.view_top = T;
      y_top = to_double(Extended{v.center_y} + v.half_height);
    } else {
      v.view_top = static_cast<std::int16_t>(T + H - rows);
      y_top = to_double((Extended{v.center_y} - v.half_height) + Extended{s.ystep} * rows);
    }
    render_view(to_double(Extended{v.center_x} - v.half_width), s.xstep, y_top, s.ystep, s.limit);
    v.view_top = T;
  }
}

}  // namespace

void pan_view() {
  ViewState& v = view_state;
  const PanViewport at{v.view_width, v.view_height, v.view_left, v.view_top};

  const Extended dx = mouse_x() - MOUSE_HOME_X;
  const Extended dy = mouse_y() - MOUSE_HOME_Y;
  mouse_set_position(MOUSE_HOME_X, MOUSE_HOME_Y);

  const PanShift across = shift_across(dx, at.W);
  const PanShift down = shift_down(dy, at.H);

  // A shift beyond the viewport leaves nothing to reuse: render it all next turn.
  if (across.pixels > at.W || down.pixels > at.H) {
    v.redraw = REDRAW_RECENTER;
    return;
  }
  if (across.pixels == 0 && down.pixels == 0) return;

  const StripSteps steps{to_double(Extended{v.half_width} * 2.0 / at.W),
                         to_double(Extended{v.half_height} * 2.0 / at.H), to_iteration_count(v.max_iter)};

  scroll_picture(at, across, down);
  render_column_strip(at, across, down, steps);
  render_row_strip(at, down, steps);

  v.view_width = at.W;
  v.view_height = at.H;

  // The moved picture is shown before the next turn.
  show_picture();
}

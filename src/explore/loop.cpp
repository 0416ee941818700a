#include "explore/loop.h"

#include "arith/extended.h"
#include "device/display.h"
#include "device/keyboard.h"
#include "device/mouse.h"
#include "explore/keys.h"
#include "explore/pan.h"
#include "explore/render.h"
#include "explore/show_picture.h"
#include "view/view_state.h"

void raise_limit(double factor, double bound) {
  if (view_state.max_iter < bound) view_state.max_iter = to_double(view_state.max_iter * Extended{factor});
}

void lower_limit(double factor) { view_state.max_iter = to_double(view_state.max_iter / Extended{factor}); }

namespace {

// The extended-format copies of the double constants: the arithmetic on the
// view runs in the coprocessor's format, with each constant loaded as the
// double it is written as.
constexpr Extended WIDE_ZOOM_STEP = ZOOM_STEP;
constexpr Extended WIDE_MOTION_SCALE = MOTION_SCALE;

// The motion of a displacement along the real axis, added to a field.
double moved_along_x(double field, int displacement) {
  return to_double(field + Extended(displacement) * view_state.half_width * WIDE_MOTION_SCALE / MOTION_DIVISOR_X);
}

double moved_along_y(double field, int displacement) {
  return to_double(field + Extended(displacement) * view_state.half_height * WIDE_MOTION_SCALE / MOTION_DIVISOR_Y);
}

int displacement_x() { return mouse_x() - MOUSE_HOME_X; }
int displacement_y() { return mouse_y() - MOUSE_HOME_Y; }

bool mouse_at_home() { return mouse_x() == MOUSE_HOME_X && mouse_y() == MOUSE_HOME_Y; }

void put_mouse_home() { mouse_set_position(MOUSE_HOME_X, MOUSE_HOME_Y); }

// One pass of the wait's tests, in their order.
bool user_did_something() {
  return key_waiting() != 0 || mouse_x() != MOUSE_HOME_X || mouse_y() != MOUSE_HOME_Y || mouse_buttons() != 0;
}

void zoom_in() {
  view_state.half_width = to_double(view_state.half_width * WIDE_ZOOM_STEP);
  view_state.half_height = to_double(view_state.half_height * WIDE_ZOOM_STEP);
  raise_limit(ITERATION_GROWTH, GROWTH_BOUND);
  view_state.redraw = REDRAW_RECENTER;
}

void zoom_out() {
  view_state.half_width = to_double(view_state.half_width / WIDE_ZOOM_STEP);
  view_state.half_height = to_double(view_state.half_height / WIDE_ZOOM_STEP);
  lower_limit(ITERATION_GROWTH);
  view_state.redraw = REDRAW_RECENTER;
}

// Both buttons: the first such turn may ask for a coarse picture of the view
// to drag; later turns leave the request empty, so the pan follows the mouse.
void drag(LoopState& loop) {
  if (loop.drag_active != 0) return;
  if (!mouse_at_home() || (loop.held_buttons == 0 && view_state.refine_enabled != 0)) {
    view_state.redraw = REDRAW_RECENTER;
  }
  loop.drag_active = 1;
}

// Shift, Ctrl and Alt steer the perturbation. Each puts the mouse home before
// the next reads it, so only the first held modifier gets the displacement.
void steer() {
  if ((shift_flags() & (SHIFT_RIGHT | SHIFT_LEFT)) != 0) {
    view_state.param_re = moved_along_x(view_state.param_re, displacement_x());
    view_state.param_im = moved_along_y(view_state.param_im, displacement_y());
    put_mouse_home();
    view_state.redraw = REDRAW_FULL;
  }
  if ((shift_flags() & SHIFT_CTRL) != 0) {
    // dx - dy from one reading of each: motion to the right acts like motion down.
    const int across = mouse_x() - mouse_y() - (MOUSE_HOME_X - MOUSE_HOME_Y);
    view_state.param_re = moved_along_x(view_state.param_re, across);
    put_mouse_home();
    view_state.redraw = REDRAW_FULL;
  }
  if ((shift_flags() & SHIFT_ALT) != 0) {
    const int across = mouse_x() - mouse_y() - (MOUSE_HOME_X - MOUSE_HOME_Y);
    view_state.param_im = moved_along_y(view_state.param_im, across);
    put_mouse_home();
    view_state.redraw = REDRAW_FULL;
  }
}

// Keys still waiting from the last turn are thrown away: one key per turn.
void drain_keys() {
  while (key_waiting() != 0) read_key();
}

// A pending request is served with one render of the whole viewport, shown
// before the next turn: a held button then zooms one step per refresh.
void serve_request() {
  if (view_state.redraw == REDRAW_NONE) return;
  render_whole_viewport();
  view_state.refine_only = 0;
  show_picture();
}

void start_turn(LoopState& loop) {
  view_state.redraw = REDRAW_NONE;
  loop.held_buttons = mouse_buttons();
  loop.key_code = -1;
}

void wait_for_user(const LoopState& loop, bool last_turn_still) {
  // A drag or a middle button held still makes turns that change nothing,
  // one after another; resting until the input changes (or a few
  // milliseconds pass) keeps them from burning the processor. Keys that
  // arrive meanwhile are still read by this turn's key step.
  if (last_turn_still) wait_for_input();

  // The wait: blocks until the user does something, except while dragging.
  while (!user_did_something() && loop.drag_active != 1) wait_for_input();
}

// The buttons, then the modifiers; both buttons skip the steering.
void apply_mouse(LoopState& loop) {
  const std::int16_t buttons = mouse_buttons();
  if ((buttons & (MOUSE_LEFT | MOUSE_RIGHT)) == (MOUSE_LEFT | MOUSE_RIGHT)) {
    drag(loop);
    return;
  }
  if ((buttons & MOUSE_LEFT) != 0) {
    zoom_in();
  } else if ((buttons & MOUSE_RIGHT) != 0) {
    zoom_out();
  } else if (loop.drag_active == 1 && view_state.refine_enabled != 0) {
    // The end of a drag: refine the coarse picture, alone if it did not move.
    if (mouse_at_home()) view_state.refine_only = 1;
    view_state.redraw = REDRAW_RECENTER;
  }
  steer();
  loop.drag_active = 0;
}

// By the request: recentre on the displacement, leave the picture for the
// next turn's render, or pan. True when the turn changed nothing (a pan that
// moved neither the picture nor the centre).
bool dispatch() {
  if (view_state.redraw == REDRAW_RECENTER) {
    view_state.center_x = moved_along_x(view_state.center_x, displacement_x());
    view_state.center_y = moved_along_y(view_state.center_y, displacement_y());
    put_mouse_home();
  } else if (view_state.redraw == REDRAW_NONE) {
    const double center_x = view_state.center_x, center_y = view_state.center_y;
    pan_view();
    return view_state.redraw == REDRAW_NONE && view_state.center_x == center_x && view_state.center_y == center_y;
  }
  return false;
}

// At most one key per turn; true when one was read.
bool key_step(LoopState& loop) {
  if (key_waiting() == 0) return false;
  loop.key_code = read_key();
  handle_key(loop);
  return true;
}

}  // namespace

void render_whole_viewport() {
  const ViewState& v = view_state;
  const Extended hw = v.half_width, hh = v.half_height;
  render_view(to_double(v.center_x - hw), to_double(hw * 2.0 / v.view_width), to_double(v.center_y + hh),
              to_double(hh * 2.0 / v.view_height), to_iteration_count(v.max_iter));
}

void run_explorer() {
  LoopState loop{
      .drag_active = 0, .held_buttons = 0, .key_code = -1, .viewport_size = static_cast<double>(view_state.view_width)};
  put_mouse_home();
  // True after a turn that changed nothing: no request, no pan, no key.
  bool last_turn_still = false;

  for (;;) {
    drain_keys();
    serve_request();
    start_turn(loop);
    wait_for_user(loop, last_turn_still);
    apply_mouse(loop);
    last_turn_still = dispatch();
    if (key_step(loop)) last_turn_still = false;
    if (loop.key_code == KEY_ESCAPE) return;
  }
}

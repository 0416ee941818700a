#include "explore/keys.h"

#include "arith/extended.h"
#include "device/keyboard.h"
#include "explore/keyframe.h"
#include "view/view_state.h"
#include "view/viewport.h"

namespace {

// The extended-format copy of the double size step, for arithmetic in the
// coprocessor's format.
constexpr Extended WIDE_SIZE_STEP = SIZE_STEP;

void toggle_refinement(const LoopState& loop) {
  view_state.refine_enabled = view_state.refine_enabled == 0 ? 1 : 0;
  // During a drag only the setting changes: the strips the pan renders for
  // the rest of the drag must keep their coarse pass, and the release asks
  // for the refinement itself.
  if (loop.drag_active != 0) return;
  if (view_state.refine_enabled == 1) view_state.refine_only = 1;
  view_state.redraw = REDRAW_RECENTER;
}

void resize(LoopState& loop, double size) {
  loop.viewport_size = size;
  set_viewport_size(loop.viewport_size);
}

}  // namespace

void handle_key(LoopState& loop) {
  switch (fold_key(loop.key_code)) {
    case 'q':
      toggle_refinement(loop);
      break;
    case 'e':
      raise_limit(ITERATION_STEP, ITERATION_BOUND);
      view_state.redraw = REDRAW_RECENTER;
      break;
    case 'w':
      lower_limit(ITERATION_STEP);
      view_state.redraw = REDRAW_RECENTER;
      break;
    case '+':
      if (loop.viewport_size * WIDE_SIZE_STEP < LARGEST_SIZE)
        resize(loop, to_double(loop.viewport_size * WIDE_SIZE_STEP));
      break;
    case '-':
      if (loop.viewport_size / WIDE_SIZE_STEP > SMALLEST_SIZE)
        resize(loop, to_double(loop.viewport_size / WIDE_SIZE_STEP));
      break;
    case 's':
      resize(loop, SIZE_SMALL);
      break;
    case 'm':
      resize(loop, SIZE_MEDIUM);
      break;
    case 'l':
      resize(loop, SIZE_LARGE);
      break;
    case 'r':
      reset_view(1);
      break;
    case 't':
      reset_view(0);
      break;
    case 'z':
      view_state.param_re = 0.0;
      view_state.param_im = 0.0;
      view_state.redraw = REDRAW_RECENTER;
      break;
    case 'd':
      export_keyframe();
      break;
    default:
      // Every other code, Escape and the 0 of an extended key among them.
      break;
  }
}

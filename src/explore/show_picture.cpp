#include "explore/show_picture.h"

#include "arith/extended.h"
#include "device/display.h"
#include "device/window_notes.h"
#include "view/view_state.h"

namespace {

// The view as the window's status line shows it, with the limit the
// renderer was given.
ViewNote shown_view() {
  const ViewState& v = view_state;
  return ViewNote{v.center_x,
                  v.center_y,
                  v.half_width,
                  v.half_height,
                  v.param_re,
                  v.param_im,
                  to_iteration_count(v.max_iter),
                  v.refine_enabled != 0,
                  v.view_width,
                  v.view_height};
}

}  // namespace

void show_picture() {
  note_view_shown(shown_view());
  wait_for_retrace();
}

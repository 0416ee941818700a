#include "explore/show_picture.h"

#include "arith/extended.h"
#include "device/display.h"
#include "device/window_notes.h"
#include "view/view_state.h"

namespace {

// The view as the window's status line shows it, with the limit the
// renderer was given.
ViewNote shown_view() {
  return ViewNote{view_state, to_iteration_count(view_state.max_iter), view_state.refine_enabled != 0,
                  view_state.view_width, view_state.view_height};
}

}  // namespace

void show_picture() {
  note_view_shown(shown_view());
  wait_for_retrace();
}

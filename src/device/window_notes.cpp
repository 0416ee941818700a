#include "device/window_notes.h"

#include "arith/extended.h"
#include "view/view_state.h"

namespace {

const WindowListener* listener = nullptr;

}  // namespace

void listen_to_program(const WindowListener* l) { listener = l; }

void note_view_shown() {
  if (listener == nullptr || listener->view_shown == nullptr) return;
  const ViewState& v = view_state;
  const ViewNote note{v.center_x,
                      v.center_y,
                      v.half_width,
                      v.half_height,
                      v.param_re,
                      v.param_im,
                      to_iteration_count(v.max_iter),
                      v.refine_enabled != 0,
                      v.view_width,
                      v.view_height};
  listener->view_shown(note);
}

void note_save(bool saved, const std::string& message) {
  if (listener == nullptr || listener->save_done == nullptr) return;
  listener->save_done(SaveNote{saved, message});
}

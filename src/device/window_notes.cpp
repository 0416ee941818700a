/*
 * Relays the program's notes to one installed listener; with none, or a null callback, the note is
 * dropped.
 */
#include "device/window_notes.h"

namespace {

// Only the pointer is kept, so the listener must outlive every note.
const WindowListener* listener = nullptr;

}  // namespace

void listen_to_program(const WindowListener* l) { listener = l; }

void note_view_shown(const ViewNote& view) {
  if (listener == nullptr || listener->view_shown == nullptr) return;
  listener->view_shown(view);
}

void note_file(bool ok, const std::string& message) {
  if (listener == nullptr || listener->file_noted == nullptr) return;
  listener->file_noted(FileNote{ok, message});
}

void note_save_waiting(const SaveWait& wait) {
  if (listener == nullptr || listener->save_waiting == nullptr) return;
  listener->save_waiting(wait);
}

#include "device/display.h"

#include "device/window_notes.h"
#include "platform/platform.h"

Frame* display_memory() { return &platform::display_frame(); }

void wait_for_retrace() {
  note_view_shown();
  platform::wait_retrace();
}

void wait_for_input() { platform::idle(); }

// The display as the rest of the program uses it, beyond the palette and the
// video modes: where its memory is, and the two ways the loop waits on it.
#pragma once

#include "kernel/frame.h"

// The display memory (the frame the picture is drawn in).
Frame* display_memory();

// Waits until the display has shown the frame as it now is. The loop calls it
// after each turn that changed the picture, so that a held button zooms one
// step per refresh and not hundreds.
void wait_for_retrace();

// Blocks briefly until input may have changed; called between two polls of
// the loop's wait so that a finished picture costs no processor time.
void wait_for_input();

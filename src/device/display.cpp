/*
 * Forwards each display call to the platform backend, keeping no state.
 */
#include "device/display.h"

#include "device/platform.h"

Frame* display_memory() { return &platform::display_frame(); }

void wait_for_retrace() { platform::wait_retrace(); }

void wait_for_input() { platform::idle(); }

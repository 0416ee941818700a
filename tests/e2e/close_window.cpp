// Test driver for the end-to-end test: asks a window to close as a window
// manager's close button does (WM_DELETE_WINDOW), since the test's X server
// runs without one.
//
//   zoomreel_close_window WINDOW-ID
#include <X11/Xlib.h>

#include <cstdio>

#include "x_window_argument.h"

int main(int argc, char** argv) {
  const auto [display, window] = open_window_argument(argc, argv);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}

// What the end-to-end test's X drivers share: the one argument, a window id,
// and the connection to the display. Either failing ends the driver with its
// usage (status 2) or the reason (status 1).
#pragma once

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

struct XWindowArgument {
  Display* display;
  Window window;
};

inline XWindowArgument open_window_argument(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s WINDOW-ID\n", argv[0]);
    std::exit(2);
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
    std::exit(1);
  }
  return XWindowArgument{display, static_cast<Window>(std::strtoul(argv[1], nullptr, 0))};
}

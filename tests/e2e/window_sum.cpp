// Test driver for the end-to-end test: prints a checksum of what a window
// shows (its pixels as the X server holds them), so that a test can tell
// whether the window's look changed.
//
//   zoomreel_window_sum WINDOW-ID
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>

#include "x_window_argument.h"

int main(int argc, char** argv) {
  const auto [display, window] = open_window_argument(argc, argv);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.width <= 0 || attributes.height <= 0) {
    std::fprintf(stderr, "%s: no such window\n", argv[0]);
    return 1;
  }
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) {
    std::fprintf(stderr, "%s: cannot read the window's pixels\n", argv[0]);
    return 1;
  }
  std::uint64_t sum = 14695981039346656037ull;  // FNV-1a over the pixel values
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      sum = (sum ^ XGetPixel(image, x, y)) * 1099511628211ull;
    }
  }
  std::printf("%016llx\n", static_cast<unsigned long long>(sum));
  XDestroyImage(image);
  XCloseDisplay(display);
  return 0;
}

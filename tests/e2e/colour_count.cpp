// Test driver for the end-to-end tests: counts the pixels of one colour in a
// rectangle of what a window shows (its pixels as the X server holds them),
// so that a test can tell whether a text is drawn there. The rectangle is
// given in parts of the window's size, so that it does not depend on it.
//
//   zoomreel_colour_count WINDOW-ID LEFT TOP RIGHT BOTTOM RRGGBB
//
// LEFT TOP RIGHT BOTTOM are fractions from 0 to 1; "root" is the whole screen.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s WINDOW-ID LEFT TOP RIGHT BOTTOM RRGGBB\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
    return 1;
  }
  const Window window = std::strcmp(argv[1], "root") == 0 ? DefaultRootWindow(display)
                                                          : static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
  const double left = std::atof(argv[2]), top = std::atof(argv[3]);
  const double right = std::atof(argv[4]), bottom = std::atof(argv[5]);
  const unsigned long colour = std::strtoul(argv[6], nullptr, 16);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.width <= 0 || attributes.height <= 0) {
    std::fprintf(stderr, "%s: no such window\n", argv[0]);
    return 1;
  }
  const int x0 = static_cast<int>(left * attributes.width), x1 = static_cast<int>(right * attributes.width);
  const int y0 = static_cast<int>(top * attributes.height), y1 = static_cast<int>(bottom * attributes.height);
  if (x0 < 0 || y0 < 0 || x1 > attributes.width || y1 > attributes.height || x0 >= x1 || y0 >= y1) {
    std::fprintf(stderr, "%s: not a rectangle of the window\n", argv[0]);
    return 2;
  }
  XImage* image = XGetImage(display, window, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0),
                            AllPlanes, ZPixmap);
  if (!image) {
    std::fprintf(stderr, "%s: cannot read the window's pixels\n", argv[0]);
    return 1;
  }
  long count = 0;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      if ((XGetPixel(image, x, y) & 0xFFFFFF) == colour) ++count;
    }
  }
  std::printf("%ld\n", count);
  XDestroyImage(image);
  XCloseDisplay(display);
  return 0;
}

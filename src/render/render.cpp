#include "render/render.h"

// The picture is defined by the sequential renderer; this is the entry the
// rest of the program calls.
void render_view(double x_left, double x_step, double y_top, double y_step, std::uint16_t iterations) {
  render_view_reference(x_left, x_step, y_top, y_step, iterations);
}

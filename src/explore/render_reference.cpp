#include "explore/render.h"
#include "explore/sequential.h"

// The straightforward form: the two passes in order, with the plain point
// iteration. Every faster renderer must draw exactly this picture.
void render_view_reference(double x_left, double x_step, double y_top, double y_step, std::uint16_t limit) {
  sequential::render(x_left, x_step, y_top, y_step, limit,
                     [](Extended x, Extended y, std::uint16_t n) { return iterate_point(x, y, n); });
}
